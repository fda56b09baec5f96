// TXENV, the environment settings program.
#include "envset/env_settings.h"
#include "pc98/core/machine.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

int main(int argc, char** argv) {
  pc98::boot(argc, argv);
  ui_set_product(kProductPro);
  // Started from TX5 it runs in TX5's console state.  Started from a shell
  // there is none: the form needs 20-line text, the frame plane and the
  // toolkit's key strings for the cursor keys.
  if (pc98::machine().created_state()) {
    scr_set_crt_mode(1);
    fkey_install();
    gfx_frame_mode();
    scr_set_attr(attr::kCyan);
    scr_clear();
    scr_cursor(0, 0);
  }
  return txenv_run();
}
