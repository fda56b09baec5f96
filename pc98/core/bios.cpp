/*
 * Answers the BIOS, port and clock calls from a shared machine state and a frontend. Calls that
 * set the display or a port store values in that state, and most then touch the machine. Keys come
 * from the frontend through next_key, with one sensed key held in g_keys between a look and the
 * read that takes it.
 */
#include "pc98/core/bios.h"

#include <ctime>

#include "pc98/core/machine.h"
#include "pc98/keyboard/keycodes.h"

namespace pc98 {

void crt_set_mode(uint8_t mode) {
  state().crt.lines20 = mode & 1;
  machine().touch();
}
uint8_t crt_read_mode() { return state().crt.lines20 & 1; }
void crt_set_cursor_type(int blink) { state().crt.cursor_blink = static_cast<uint8_t>(blink & 1); }
void crt_set_cursor_address(uint16_t byte_offset) {
  state().crt.cursor_offset = byte_offset;
  machine().touch();
}
void crt_cursor_show(bool visible) {
  state().crt.cursor_visible = visible ? 1 : 0;
  machine().touch();
}
void crt_graphics_mode(uint8_t parameter) { state().graphics.graphics_mode = parameter; }

namespace {
// The keyboard BIOS buffer: a key that kbd_sense looked at stays here until
// it is read.
struct KeyBuffer {
  std::optional<KeyCode> sensed;
};
KeyBuffer g_keys;

// Hands out the held key first, so order is kept. STOP is swallowed while hooked and the next key
// is tried; without wait, an empty answer means no key.
std::optional<KeyCode> next_key(bool wait) {
  if (g_keys.sensed) {
    auto k = g_keys.sensed;
    g_keys.sensed.reset();
    return k;
  }
  Frontend& f = machine().frontend();
  for (;;) {
    auto k = f.read_key(wait);
    if (!k) return std::nullopt;
    if (*k == key::kStop && state().keyboard.stop_hooked) continue;  // STOP does nothing
    return k;
  }
}
}  // namespace

KeyCode kbd_read() {
  // With a key already held there is no waiting, so the screen need not be presented.
  if (!g_keys.sensed) machine().frontend().present();
  for (;;) {
    if (auto k = next_key(true)) return *k;
  }
}

bool kbd_sense(KeyCode* key) {
  // The key stays held, so repeated calls report the same one until kbd_read takes it.
  if (!g_keys.sensed) g_keys.sensed = next_key(false);
  if (!g_keys.sensed) return false;
  if (key) *key = *g_keys.sensed;
  return true;
}

uint8_t kbd_shift_state() { return machine().frontend().shift_state(); }

uint8_t kbd_wait_key_or_shift(uint8_t shown, uint8_t mask) {
  machine().frontend().present();
  for (;;) {
    uint8_t shift = kbd_shift_state();
    // Only masked bits count: shown 0x01 against 0x11 now ends the wait with mask 0x10, but not
    // with mask 0x01.
    if (kbd_sense(nullptr) || ((shift ^ shown) & mask)) return shift;
    machine().frontend().wait_for_input(-1);
  }
}
bool kbd_group_held(int group) { return machine().frontend().key_group_held(group); }
void kbd_reset() { g_keys.sensed.reset(); }

// Unlike kbd_reset, this also drops keys still queued in the frontend.
void kbd_initialise() {
  g_keys.sensed.reset();
  machine().frontend().flush_keys();
}

void port_out(uint16_t port, uint8_t value) {
  GraphicsState& g = state().graphics;
  switch (port) {
    // Selects the entry that the next three ports change. Each replaces one 4-bit part and keeps
    // the other two: 0x123 becomes 0x153 after 5 goes to 0xAC.
    case 0xA8: g.palette_index = value & 0x0F; break;
    case 0xAA:
      g.palette[g.palette_index] = static_cast<uint16_t>((g.palette[g.palette_index] & 0x0FF) | (value & 0xF) << 8);
      break;
    case 0xAC:
      g.palette[g.palette_index] = static_cast<uint16_t>((g.palette[g.palette_index] & 0xF0F) | (value & 0xF) << 4);
      break;
    case 0xAE:
      g.palette[g.palette_index] = static_cast<uint16_t>((g.palette[g.palette_index] & 0xFF0) | (value & 0xF));
      break;
    case 0xA6: g.access_page = value & 1; break;
    case 0xA4: g.display_page = value & 1; break;
    case 0x6A:
      if (value <= 1) g.colour_mode16 = value;
      break;
    case 0xA2:
      if (value == 0x0D)
        g.display_on = 1;
      else if (value == 0x0C)
        g.display_on = 0;
      break;
    case 0x68: g.mode_port68 = value; break;
    case 0x7C: g.charger_port7c = value; break;
    case 0x37:
      if (value == 0x06) buzzer_beep();
      break;  // buzzer on
    default: break;
  }
  machine().touch();
}

uint8_t port_in(uint16_t port) {
  const GraphicsState& g = state().graphics;
  switch (port) {
    case 0xA6: return g.access_page;
    case 0xA8: return g.palette_index;
    default: return 0xFF;
  }
}

void buzzer_beep() { machine().frontend().bell(); }

void display_flush() { machine().frontend().present(); }

void int_ff_hook(uint16_t ax) { state().interrupts.int_ff_ax = ax; }
uint16_t int_ff_call() { return state().interrupts.int_ff_ax; }

CalendarTime calendar_read() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The C library counts years from 1900 and months from 0.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace pc98
