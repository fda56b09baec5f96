// TXMENU, the application menu.
#include "menu/menu.h"
#include "pc98/core/machine.h"
#include "toolkit/screen.h"

int main(int argc, char** argv) {
  pc98::boot(argc, argv);
  ui_set_product(kProductBasic);
  // Does not return: both ways out end in con_exit(0).
  txmenu_main();
}
