// TXENV, the environment settings program.
#include "envset/env_settings.h"
#include "pc98/machine.h"
#include "toolkit/screen.h"

int main(int argc, char** argv) {
  pc98::boot(argc, argv);
  ui_set_product(kProductPro);
  return txenv_run();
}
