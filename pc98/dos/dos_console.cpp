/*
 * Turns key codes from kbd_read into a stream of bytes, replacing a function or editing key by its
 * string from the table in the machine state. The rest of such a string waits in a queue between
 * calls, outside the machine state, so a reset has to clear it separately.
 */
#include "pc98/dos/dos_console.h"

#include <algorithm>
#include <cerrno>
#include <deque>

#include "pc98/core/bios.h"
#include "pc98/core/machine.h"
#include "pc98/keyboard/keycodes.h"
#include "pc98/text/charset.h"

namespace pc98 {

namespace {
// Bytes of a function-key string not yet delivered.
std::deque<uint8_t> g_pending;
}  // namespace

// Gives -1 whenever the low byte holds a character. size may be null; it can be changed even when
// the result is -1.
int fkey_entry_of(uint16_t k, int* size) {
  uint8_t scan = static_cast<uint8_t>(k >> 8);
  if ((k & 0xFF) != 0) return -1;
  if (size) *size = 16;
  if (scan >= 0x62 && scan <= 0x6B) return (scan - 0x62) * 16;
  if (scan >= 0x82 && scan <= 0x8B) return 160 + (scan - 0x82) * 16;
  if (size) *size = 6;
  // ROLL UP, ROLL DOWN, INS, DEL, up, left, right, down, CLR, HELP, HOME
  static constexpr uint8_t kEditing[] = {0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0xAE};
  // Scan 0x3A is index 4, so its entry starts at 320 + 24 = 344; the last one, 0xAE, starts at 380
  // and ends at the table's 386 bytes.
  for (int i = 0; i < 11; ++i)
    if (kEditing[i] == scan) return 320 + i * 6;
  return -1;
}

void dos_console_reset() { g_pending.clear(); }

uint8_t dos_direct_console_input() {
  for (;;) {
    if (!g_pending.empty()) {
      uint8_t b = g_pending.front();
      g_pending.pop_front();
      return b;
    }
    KeyCode k = kbd_read();
    int size = 0;
    int offset = fkey_entry_of(k, &size);
    if (offset < 0) {
      uint8_t c = static_cast<uint8_t>(k & 0xFF);
      if (c == 0) continue;  // a key with neither character nor string
      return c;
    }
    const auto& table = state().keyboard.fkey_table;
    // A string ends at its first zero or at the full entry size, as a full entry has no
    // terminator. An empty one queues nothing, and the outer loop reads another key.
    for (int i = 0; i < size && table[static_cast<size_t>(offset + i)] != 0; ++i)
      g_pending.push_back(table[static_cast<size_t>(offset + i)]);
  }
}

void dos_fkey_read(std::span<uint8_t, 386> table) {
  std::copy(state().keyboard.fkey_table.begin(), state().keyboard.fkey_table.end(), table.begin());
}

void dos_fkey_write(std::span<const uint8_t, 386> table) {
  std::copy(table.begin(), table.end(), state().keyboard.fkey_table.begin());
  state().keyboard.fkey_table_valid = 1;
}

void dos_set_break_check(bool on) { state().keyboard.break_check = on ? 1 : 0; }
bool dos_break_check() { return state().keyboard.break_check != 0; }
void stop_key_set_hooked(bool hooked) { state().keyboard.stop_hooked = hooked ? 1 : 0; }

}  // namespace pc98

#include <unistd.h>

#include <string>

namespace pc98 {

void dos_write_stdout(std::string_view sjis) {
  const std::string out = sjis_to_utf8(sjis);
  for (size_t done = 0; done < out.size();) {
    ssize_t n = write(STDOUT_FILENO, out.data() + done, out.size() - done);
    // An error or a write of nothing ends the output, and the remaining text is dropped.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

}  // namespace pc98
