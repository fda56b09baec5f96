// Child programs, the DOS shell and the loader hand-off.  There is no
// loader on the host: loader_psp answers 0 and commands go to the command
// interpreter directly.
#include "toolkit/launch.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "pc98/core/bios.h"
#include "pc98/core/machine.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/dos_console.h"
#include "pc98/dos/exec.h"
#include "toolkit/keyboard.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"

namespace {

constexpr size_t kFkeyF10 = 144;  // f･10 entry of the function-key table
constexpr size_t kFkeyEntry = 16;

void text_start_up() {
  scr_set_attr(attr::kCyan);
  scr_set_crt_mode(1);
  scr_clear();
  scr_cursor(0, 0);
}

// The DOS console on the text screen, for runs without a terminal to hand
// over: lines from the top, wrapped at 80 columns, scrolled at the bottom.
class ScreenConsole {
 public:
  void write(const std::string& sjis) {
    for (size_t i = 0; i < sjis.size(); ++i) {
      uint8_t c = static_cast<uint8_t>(sjis[i]);
      if (c == '\n') {
        flush();
        new_line();
      } else if (c == '\r') {
        flush();
        column_ = 0;
      } else if (c == '\t') {
        size_t at = static_cast<size_t>(column_) + pending_.size();
        for (size_t n = 8 - at % 8; n > 0; --n) put(" ", 1);
      } else if (c < 0x20 && c != 0x1B) {
        continue;
      } else {
        bool pair = sjis_lead(c) && i + 1 < sjis.size();
        put(&sjis[i], pair ? 2 : 1);
        if (pair) ++i;
      }
    }
    flush();
  }

 private:
  void put(const char* bytes, size_t n) {
    if (column_ + static_cast<int>(pending_.size() + n) > kScreenColumns) {
      flush();
      new_line();
    }
    pending_.append(bytes, n);
  }
  void flush() {
    if (pending_.empty()) return;
    scr_locate(column_, row_);
    scr_set_attr(attr::kWhite);
    scr_puts(pending_.c_str());
    column_ += static_cast<int>(pending_.size());
    pending_.clear();
  }
  void new_line() {
    column_ = 0;
    if (++row_ < scr_line_count()) return;
    row_ = scr_line_count() - 1;
    auto& text = pc98::state().text;
    const size_t cells = static_cast<size_t>(row_) * kScreenColumns;
    std::memmove(text.code.data(), text.code.data() + kScreenColumns, cells * sizeof(uint16_t));
    std::memmove(text.attr.data(), text.attr.data() + kScreenColumns, cells * sizeof(uint16_t));
    for (size_t i = cells; i < cells + kScreenColumns; ++i) {
      text.code[i] = 0x20;
      text.attr[i] = attr::kWhite;
    }
    pc98::machine().touch();
  }

  int row_ = 0, column_ = 0;
  std::string pending_;
};

// Console output of the shell: the host terminal when it is handed over,
// else the text screen.
struct ShellOutput {
  bool terminal = pc98::host_console();
  ScreenConsole screen;
  void write(const std::string& sjis) {
    if (terminal)
      pc98::host_console_write(sjis.c_str());
    else
      screen.write(sjis);
  }
};

// Runs the command interpreter; its output reaches out.
void run_interpreter(const char* command, ShellOutput& out) {
  if (out.terminal) {
    pc98::dos_run_shell(command, nullptr);
    return;
  }
  std::string captured;
  pc98::dos_run_shell(command, &captured);
  out.write(captured);
}

std::string product_for_shell() {
  const char* p = ui_product();
  return p ? p : kProductPro;
}

}  // namespace

int prog_launch(int mode, const char* path, const char* argument) {
  for (;;) {
    int code = 0;
    int r = pc98::dos_exec(path, pc98::split_command_tail(argument),
                           mode == kSpawnOverlay ? pc98::kExecOverlay : pc98::kExecWait, &code);
    if (r == 0) return 0;
    std::string message = std::string("プログラムの実行ができません (") + (path ? path : "") + ") <ESC> 中止";
    if (!msg_confirm(message.c_str())) return -1;
  }
}

int prog_chain(const char* path, const char* argument) {
  stop_key_unhook();
  fkey_restore();
  scr_set_attr(attr::kCyan);
  return prog_launch(kSpawnOverlay, path, argument);
}

int dos_shell(const char* command) {
  fkey_restore();
  stop_key_unhook();
  gfx_init();
  text_start_up();
  // "\033*\033[>3l": the console cleared and back to 25 lines.
  scr_clear();
  scr_set_crt_mode(0);
  scr_set_attr(attr::kCyan);
  scr_clear();

  // f･10 types EXIT and RET in the shell.
  std::array<uint8_t, kFkeyTableSize> working{};
  std::memcpy(working.data(), fkey_saved_table(), working.size());
  std::memset(working.data() + kFkeyF10, 0, kFkeyEntry);
  std::memcpy(working.data() + kFkeyF10, "EXIT\r", 5);
  pc98::dos_fkey_write(std::span<const uint8_t, kFkeyTableSize>(working));

  pc98::Frontend& fe = pc98::machine().frontend();
  ShellOutput out;
  if (out.terminal) {
    fe.present();
    fe.suspend();
  }
  bool interactive = !command || !*command;
  if (interactive) {
    out.write("f･10 を押すか、EXIT と入力すると、" + product_for_shell() + " へ戻ります.\n");
  } else {
    char prompt[8];
    std::snprintf(prompt, sizeof prompt, "%c>", 'A' + pc98::dos_get_default_drive());
    out.write(std::string(prompt) + command + "\n");
  }
  run_interpreter(interactive ? "" : command, out);
  out.write("\n何かキーを押してください. ");
  if (out.terminal) {
    pc98::host_console_wait_key();
    // The key is not echoed: end the line so that the next output on the
    // terminal starts on a line of its own.
    out.write("\n");
    fe.resume();
  } else {
    kbd_get();
  }

  pc98::dos_fkey_write(std::span<const uint8_t, kFkeyTableSize>(fkey_saved_table(), kFkeyTableSize));
  fkey_install();
  stop_key_hook();
  gfx_init();
  text_start_up();
  gfx_frame_mode();
  pc98::port_out(0xA2, 0x0D);
  return 1;
}

unsigned loader_psp() { return 0; }

void loader_run(const char* command) {
  // Without a loader the command goes to the command interpreter and the
  // call returns.
  pc98::Frontend& fe = pc98::machine().frontend();
  ShellOutput out;
  if (out.terminal) {
    fe.present();
    fe.suspend();
  }
  run_interpreter(command, out);
  if (out.terminal) fe.resume();
}
