// TXSK2SK: copies one SK file to another SK floppy.
//   txsk2sk DRIVE: SK-NAME DRIVE:
#include "pc98/core/machine.h"
#include "pc98/core/unattended.h"
#include "pc98/dos/critical_error.h"
#include "sk2sk/sk2sk_driver.h"
#include "skfloppy/disk.h"
#include "toolkit/disk_retry.h"
#include "toolkit/message.h"

int main(int argc, char** argv) {
  bool unattended = false;
  pc98::boot_unattended_or_scripted(argc, argv, &unattended);
  pc98::set_critical_error_handler(drive_error_handler);
  skfloppy::set_disk_retry_handler(disk_retry_dialog_noted);
  Sk2sk copier;
  copier.note = pc98::note_unattended;
  return copier.run(argc, argv);
}
