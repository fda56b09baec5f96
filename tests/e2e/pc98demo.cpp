// A small program on the virtual machine for the end-to-end tests of the
// display and the keys: title and function-key rows, a frame, the last key
// and shift state.  'c' starts a copy of itself as a child that reads one
// key on the same screen; 's' hands the terminal to a shell command that
// reads a line; 'o' overlays a fresh copy; f･10 or ESC ends it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc98/core/bios.h"
#include "pc98/core/machine.h"
#include "pc98/dos/exec.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace {

void show_hex(int column, int row, const char* label, unsigned value) {
  char text[40];
  std::snprintf(text, sizeof text, "%s %04X", label, value);
  scr_locate(column, row);
  scr_set_attr(attr::kWhite);
  scr_puts(text);
}

int child() {
  scr_locate(2, 12);
  scr_set_attr(attr::kYellow);
  scr_puts("子プログラム");
  show_hex(16, 12, "CHILD", kbd_get());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  pc98::boot(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "child") == 0) return child();
  scr_set_crt_mode(1);
  gfx_frame_mode();
  gfx_set_palette(0x00F0, 0x0000);
  scr_set_attr(attr::kCyan);
  scr_clear();
  ui_set_product(kProductBasic);
  ui_title_bar("表示の試験", nullptr);
  static const char* const kLabels[10] = {"T文頭  ", "B文末  ", "F検索  ", "Mモード", "       ",
                                          "       ", "       ", "       ", "       ", "Q終了  "};
  ui_fkey_line(kLabels);
  frame_draw(4, 3, 40, 4, 0xFF);
  scr_locate(4, 4);
  scr_set_attr(attr::kWhite);
  scr_puts("漢字とｶﾅの表示");
  for (;;) {
    scr_locate(0, 18);
    scr_cursor(0, 1);
    KeyCode k = kbd_get();
    show_hex(4, 10, "KEY", k);
    show_hex(4, 11, "SHIFT", pc98::kbd_shift_state());
    if (k == key::f(10) || k == key::kEsc) break;
    if (k == 0x2B63) {  // 'c'
      int code = 0;
      pc98::dos_exec("PC98DEMO", {"child"}, pc98::kExecWait, &code);
    }
    if (k == 0x1870) {  // 'o': this program takes its own place afresh
      pc98::dos_exec("PC98DEMO", {}, pc98::kExecOverlay, nullptr);
    }
    if (k == 0x1177) {  // 'w': wait for a key or a modifier pressed on its own
      const uint8_t shown = pc98::kbd_shift_state();
      show_hex(4, 12, "WAITED", pc98::kbd_wait_key_or_shift(shown, pc98::kShiftBit | pc98::kCtrlBit));
    }
    if (k == 0x1E73) {  // 's'
      pc98::machine().frontend().suspend();
      std::system("printf 'outside: '; read line; echo \"got $line\"");
      pc98::machine().frontend().resume();
    }
  }
  scr_set_attr(attr::kWhite);
  scr_clear();
  scr_set_crt_mode(0);
  return 0;
}
