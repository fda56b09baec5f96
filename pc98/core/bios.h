// CRT and keyboard BIOS (interrupt 18h), the calendar clock (interrupt 1Ch)
// and the I/O ports the suite writes (palette, graphics page, buzzer).
#pragma once

#include <cstdint>

#include "pc98/display/frontend.h"

namespace pc98 {

// --- CRT BIOS ---
void crt_set_mode(uint8_t mode);      // bit 0 set: 20 lines, clear: 25 lines
uint8_t crt_read_mode();              // bit 0 set in 20-line mode
void crt_set_cursor_type(int blink);  // blink & 1
void crt_set_cursor_address(uint16_t byte_offset);
void crt_cursor_show(bool visible);
void crt_graphics_mode(uint8_t parameter);  // function 42h

// --- Keyboard BIOS ---
KeyCode kbd_read();            // waits for a key (the display is presented first)
bool kbd_sense(KeyCode* key);  // key waiting? (not removed)
uint8_t kbd_shift_state();     // bit 0 SHIFT, bit 3 GRPH, bit 4 CTRL
bool kbd_group_held(int group);
void kbd_initialise();  // empties the key buffer
void kbd_reset();       // a fresh machine: nothing sensed
// Waits until a key is waiting or the shift state differs from `shown` in
// the bits of `mask`; answers the shift state.  Screens that follow the
// modifier keys (the label layers) wait with it instead of polling.
uint8_t kbd_wait_key_or_shift(uint8_t shown, uint8_t mask);

// --- I/O ports ---
void port_out(uint16_t port, uint8_t value);
uint8_t port_in(uint16_t port);

// The buzzer of port 37h: the suite's beeps become the terminal bell.
void buzzer_beep();

// Present the screen now (progress bars and long work between keys).
void display_flush();

// --- Software interrupt FFh ---
// A program may hook it so that the programs it starts find it answering a
// value; 0 unhooks.  int_ff_call answers the AX of the hook, 0 when none.
void int_ff_hook(uint16_t ax);
uint16_t int_ff_call();

// --- Calendar clock ---
struct CalendarTime {
  int year;     // full year, e.g. 2026
  int month;    // 1..12
  int day;      // 1..31
  int weekday;  // 0 Sunday
  int hour, minute, second;
};
CalendarTime calendar_read();

}  // namespace pc98
