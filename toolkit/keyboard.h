// Keys: the keyboard BIOS key codes the screens compare, DOS console input
// for the line editor (through the toolkit's function-key strings), and the
// STOP key made harmless while a program runs.
#pragma once

#include <cstdint>

#include "pc98/keyboard/keycodes.h"

using KeyCode = uint16_t;
namespace key = pc98::key;

inline constexpr int kFkeyTableSize = 386;

KeyCode kbd_get();      // waits for a key
uint8_t con_getc();     // DOS direct console input, no echo, no Ctrl-C check
uint16_t con_getkey();  // one key of console input; kanji as (lead << 8) | trail

void fkey_install();  // save the user's strings, install the toolkit's
void fkey_restore();  // put the user's strings back
void stop_key_hook();
void stop_key_unhook();

// The toolkit's own function-key table.
const uint8_t* fkey_toolkit_table();
// The user's table saved by fkey_install (the shell copies it).
uint8_t* fkey_saved_table();
