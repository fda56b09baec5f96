// What the terminal display keeps in the shared machine state, so that a
// child program drawing on the same terminal diffs against what is really
// there.
#pragma once

#include <array>
#include <cstdint>

namespace pc98 {

struct DisplayState {
  uint32_t shown_generation;  // generation last presented to the terminal
  uint8_t terminal_valid;     // 0: the terminal's contents are unknown
  std::array<uint8_t, 3> reserved;
};

}  // namespace pc98
