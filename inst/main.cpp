// TXINST, the installer.
#include "inst/installer.h"
#include "pc98/core/machine.h"
#include "toolkit/screen.h"

int main(int argc, char** argv) {
  pc98::boot(argc, argv);
  ui_set_product(kProductPro);
  // Never returns: the exit status leaves through con_exit, not main.
  txinst_main();
}
