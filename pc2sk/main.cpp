// TXPC2SK: puts a Shift-JIS DOS text onto an SK floppy as an SK file.
//   txpc2sk DOS-PATH DRIVE: SK-NAME
#include "pc2sk/pc2sk_driver.h"
#include "pc98/core/machine.h"
#include "pc98/core/unattended.h"
#include "pc98/dos/critical_error.h"
#include "skfloppy/disk.h"
#include "toolkit/disk_retry.h"
#include "toolkit/env.h"
#include "toolkit/message.h"

int main(int argc, char** argv) {
  bool unattended = false;
  pc98::boot_unattended_or_scripted(argc, argv, &unattended);
  pc98::set_critical_error_handler(drive_error_handler);
  skfloppy::set_disk_retry_handler(disk_retry_dialog_noted);
  env_load();
  Pc2sk converter;
  converter.note = pc98::note_unattended;
  converter.load_table();
  return converter.run(argc, argv);
}
