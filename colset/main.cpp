// TXCOLSET, the function-key colour customiser.
#include "colset/colour_table.h"
#include "pc98/core/machine.h"
#include "toolkit/screen.h"

int main(int argc, char** argv) {
  pc98::boot(argc, argv);
  ui_set_product(kProductPro);
  txcolset_main();
}
