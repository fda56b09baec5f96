// Program start and end: the console state a program takes over and gives
// back.
#include <cstdlib>

#include "pc98/core/bios.h"
#include "pc98/core/machine.h"
#include "pc98/dos/critical_error.h"
#include "pc98/dos/dos_console.h"
#include "toolkit/keyboard.h"
#include "toolkit/launch.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"

namespace {
const char* g_end_banner = nullptr;

void text_start_up() {
  scr_set_attr(attr::kCyan);
  scr_set_crt_mode(1);
  scr_clear();
  scr_cursor(0, 0);
}
}  // namespace

void con_set_end_banner(const char* line) { g_end_banner = line; }

void con_init() {
  pc98::dos_set_break_check(false);
  pc98::set_critical_error_handler(drive_error_handler);
  stop_key_hook();
  fkey_install();
  gfx_init();
  text_start_up();
}

void con_exit(int code) {
  stop_key_unhook();
  fkey_restore();
  for (int page = 1; page >= 0; --page) {
    pc98::port_out(0xA6, static_cast<uint8_t>(page));
    auto& planes = pc98::state().graphics.plane[static_cast<size_t>(page)];
    for (int p = pc98::kPlaneBlue; p <= pc98::kPlaneGreen; ++p) planes[static_cast<size_t>(p)].fill(0);
  }
  pc98::port_out(0xA6, 0);
  scr_clear();
  scr_set_crt_mode(0);
  // Clearing the screen and going back to the 25-line console is giving
  // the terminal back in its normal mode.
  pc98::machine().frontend().shutdown();
  if (g_end_banner) {
    pc98::dos_write_stdout(g_end_banner);
    pc98::dos_write_stdout("\n");
  }
  std::exit(code);
}
