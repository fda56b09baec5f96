// DOS console services the toolkit uses: direct console input through the
// installed function-key strings, the function-key table (MS-DOS extension
// interrupt DCh), the Ctrl-Break flag, and the STOP key vector.
#pragma once

#include <cstdint>
#include <span>

namespace pc98 {

// DOS direct console input without echo and without Ctrl-C checking:
// character keys give their byte, a function or editing key gives the bytes
// of its string in the installed function-key table (nothing when empty),
// typed kanji arrive as their two Shift-JIS bytes.
uint8_t dos_direct_console_input();

// Whole function-key table, 386 bytes (CL = 0Ch read, 0Dh write).
void dos_fkey_read(std::span<uint8_t, 386> table);
void dos_fkey_write(std::span<const uint8_t, 386> table);

void dos_set_break_check(bool on);
bool dos_break_check();

// Drop function-key bytes not yet delivered (a fresh machine).
void dos_console_reset();

// The STOP key (interrupt 06h): hooked, it does nothing.
void stop_key_set_hooked(bool hooked);

// Offset in the function-key table of the string of a key (f･n, SHIFT+f･n,
// the editing keys), or -1 for a key without one; *size the entry size.
int fkey_entry_of(uint16_t key, int* size);

}  // namespace pc98

#include <string_view>

namespace pc98 {

// DOS standard output: Shift-JIS text written to the host's standard
// output as UTF-8 (after the program has given the terminal back).
void dos_write_stdout(std::string_view sjis);

}  // namespace pc98
