// What the display and the key input keep in the shared machine state, so
// that a child program started on the same terminal (or the same key
// script) carries on where its parent stands.
//
// Terminal: the process that set the terminal up (raw mode, alternate
// screen, keyboard protocol) is the holder; a suite child finds a live holder
// and adopts its set-up instead of making its own.  Whoever presented last is
// recorded: a process that finds another presenter there redraws in full,
// since its own copy of the screen is no longer what the terminal shows.
#pragma once

#include <array>
#include <cstdint>

namespace pc98 {

inline constexpr int kScriptPathMax = 1024;
inline constexpr int kTypeaheadKeys = 64;
inline constexpr int kSavedTtyBytes = 128;

struct DisplayState {
  uint32_t shown_generation;                       // generation last presented to the terminal
  uint8_t terminal_valid;                          // 0: the terminal's contents are unknown
  uint8_t kitty_flags;                             // keyboard enhancement flags in force, 0 = legacy keys
  uint8_t normal_tty_valid;                        // normal_tty holds the terminal's normal mode
  uint8_t ambiguous_wide;                          // the terminal draws ambiguous-width characters in two columns
  int32_t holder_pid;                              // process that has the terminal in raw mode, 0 = none
  int32_t presenter_pid;                           // process that drew the terminal's contents last
  std::array<uint8_t, kSavedTtyBytes> normal_tty;  // the host's saved terminal mode
  // Keys read from the terminal and not yet taken: a child program takes
  // what its parent read ahead, and leaves its own read-ahead to the parent.
  std::array<uint16_t, kTypeaheadKeys> typeahead;
  uint8_t typeahead_first;
  uint8_t typeahead_count;
  uint8_t line_drawing_narrow;  // the terminal's line-drawing set takes one column
  uint8_t reserved3;

  // Headless runs: the key script every program of the session reads.
  std::array<char, kScriptPathMax> script_path;  // NUL-ended host path, "" = none
  int32_t script_owner_pid;                      // process that opened the script (removes a copy of stdin)
  uint8_t script_is_copy;                        // the script is a temporary copy of standard input
  uint8_t script_shift;                          // modifier state the script set (kShiftBit...)
  std::array<uint8_t, 2> reserved2;
  uint32_t script_position;  // index of the next token of the script
  uint32_t dump_count;       // screen dumps written in this session
};

}  // namespace pc98
