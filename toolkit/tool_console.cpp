/*
 * Sets up a 20-line cyan screen with the cursor off and the toolkit's function keys, but only when
 * this process created the machine state; two tables of shared labels stand beside it.
 */
#include "toolkit/tool_console.h"

#include "pc98/core/machine.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

const char* const kBlankFkeyLabels[10] = {"       ", "       ", "       ", "       ", "       ",
                                          "       ", "       ", "       ", "       ", "       "};

const char* const kDriveOptions[kDriveChoices] = {"A:", "B:", "C:", "D:", "E:", "F:", "G:", "H:"};

void tool_console_attach() {
  if (!pc98::machine().created_state()) return;  // the parent's state is in force
  scr_set_crt_mode(1);
  fkey_install();
  scr_set_attr(attr::kCyan);
  scr_clear();
  scr_cursor(0, 0);
}
