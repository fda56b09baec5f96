// Keyboard BIOS keys, DOS console input and the toolkit's function-key
// strings.
#include "toolkit/keyboard.h"

#include <array>
#include <span>

#include "pc98/core/bios.h"
#include "pc98/dos/dos_console.h"
#include "toolkit/strutil.h"

namespace {

using FkeyTable = std::array<uint8_t, kFkeyTableSize>;

FkeyTable make_toolkit_table() {
  FkeyTable t{};
  for (int n = 1; n <= 10; ++n) {
    t[static_cast<size_t>((n - 1) * 16)] = 0x06;
    t[static_cast<size_t>((n - 1) * 16 + 1)] = static_cast<uint8_t>(n == 10 ? '0' : '0' + n);
    t[static_cast<size_t>(160 + (n - 1) * 16)] = 0x06;
    t[static_cast<size_t>(160 + (n - 1) * 16 + 1)] = static_cast<uint8_t>('A' + n - 1);
  }
  // ROLL UP, ROLL DOWN, INS, DEL, up, left, right, down, CLR, HELP, HOME
  static constexpr uint8_t kEditing[] = {0x03, 0x12, 0x0F, 0x07, 0x05, 0x13, 0x04, 0x18, 0x1A, 0x01, 0x19};
  for (int i = 0; i < 11; ++i) t[static_cast<size_t>(320 + i * 6)] = kEditing[i];
  return t;
}

// The keyboard module's state: its own table and the user's saved one.
struct KeyboardTables {
  FkeyTable toolkit = make_toolkit_table();
  FkeyTable saved{};
};
KeyboardTables g_tables;

}  // namespace

KeyCode kbd_get() { return pc98::kbd_read(); }

uint8_t con_getc() { return pc98::dos_direct_console_input(); }

uint16_t con_getkey() {
  uint8_t b = con_getc();
  while (b == 0x06) {  // a function key: swallow its string, take the next key (another function key too)
    con_getc();
    b = con_getc();
  }
  if (sjis_lead(b)) return static_cast<uint16_t>(b << 8 | con_getc());
  return b;
}

void fkey_install() {
  pc98::dos_fkey_read(std::span<uint8_t, kFkeyTableSize>(g_tables.saved));
  pc98::dos_fkey_write(std::span<const uint8_t, kFkeyTableSize>(g_tables.toolkit));
}

void fkey_restore() { pc98::dos_fkey_write(std::span<const uint8_t, kFkeyTableSize>(g_tables.saved)); }

void stop_key_hook() { pc98::stop_key_set_hooked(true); }
void stop_key_unhook() { pc98::stop_key_set_hooked(false); }

const uint8_t* fkey_toolkit_table() { return g_tables.toolkit.data(); }
uint8_t* fkey_saved_table() { return g_tables.saved.data(); }
