// TXTBL, the code table editor.
#include "pc98/core/machine.h"
#include "tbl/table_editor.h"
#include "toolkit/screen.h"

int main(int argc, char** argv) {
  pc98::boot(argc, argv);
  ui_set_product(kProductPro);
  txtbl_main();
}
