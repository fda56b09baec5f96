// The file contents viewer: the first 50 lines of a text file in the list
// window, with marks for tabs and line ends; .BUN and .JSW documents are
// first turned into text by the outside converters BTYPE and JSTXT.
#pragma once

#include <array>

#include "tx5/shell/tx5_state.h"

inline constexpr int kViewSlots = 50;
inline constexpr int kViewSlotBytes = 79;

struct ViewBuffer {
  std::array<std::array<char, kViewSlotBytes>, kViewSlots> slots{};
  int lines = 0;  // complete slots
};

// Fills the buffer from a DOS file; 0 when it cannot be opened (the buffer
// is then empty).
int view_load(const char* path, ViewBuffer& buffer);

// Shows the file until ESC; display_name replaces the path in the header.
void view_file(ScreenOrigin origin, const char* path, const char* display_name);
