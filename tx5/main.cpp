// TX5, the file manager for DOS drives and SK floppies.
#include "pc98/core/machine.h"
#include "skfloppy/disk.h"
#include "toolkit/disk_retry.h"
#include "toolkit/screen.h"
#include "tx5/shell/dispatcher.h"

int main(int argc, char** argv) {
  pc98::boot(argc, argv);
  skfloppy::set_disk_retry_handler(disk_retry_dialog);
  ui_set_product(kProductBasic);
  return tx5_main(argc, argv);
}
