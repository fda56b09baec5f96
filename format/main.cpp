// TXFORMAT, the SK floppy formatter.
#include "format/formatter.h"
#include "pc98/core/machine.h"
#include "skfloppy/disk.h"
#include "toolkit/disk_retry.h"
#include "toolkit/screen.h"
#include "toolkit/tool_console.h"

int main(int argc, char** argv) {
  pc98::boot(argc, argv);
  // Installed before txformat_main, since that call does all the floppy work and returns only once
  // the form is cancelled.
  skfloppy::set_disk_retry_handler(disk_retry_dialog);
  ui_set_product(kProductPro);
  tool_console_attach();
  return txformat_main();
}
