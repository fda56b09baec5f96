// Test helpers: read back what the screen shows.
#pragma once

#include <cstdint>
#include <string>

#include "pc98/core/machine.h"

namespace test {

inline uint16_t code_at(int column, int row) { return pc98::state().text.code[static_cast<size_t>(row * 80 + column)]; }
inline uint16_t attr_at(int column, int row) { return pc98::state().text.attr[static_cast<size_t>(row * 80 + column)]; }

// A row range as Shift-JIS text, so that rows compare against string
// literals: single-byte cells as their byte, a code word 0 as a blank, a
// two-byte character as its two bytes (its right half adds nothing).
std::string row_text(int row, int first = 0, int count = 80);

}  // namespace test
