// The file contents viewer: a text file in the list window, with marks for
// tabs and line ends (CR LF or a lone LF) and a mark in the last column of a
// line that goes on in the next row; .BUN and .JSW documents are first
// turned into text by the outside converters BTYPE and JSTXT.  T and B go to the first and the
// last line, ROLL UP and ROLL DOWN a page on and back, F finds a string, M
// shows or hides the marks.
#pragma once

#include <array>
#include <vector>

#include "tx5/shell/tx5_state.h"

// Text past this many slots is left out, and a last line says so.
inline constexpr int kViewSlots = 10000;
inline constexpr int kViewSlotBytes = 79;

struct ViewBuffer {
  std::vector<std::array<char, kViewSlotBytes>> slots;
  std::vector<bool> continued;  // slot i's line goes on in the next slot, or past the cut
  int lines = 0;                // complete slots
  bool cut = false;             // the file went on past kViewSlots
};

// Fills the buffer from a DOS file; 0 when it cannot be opened (the buffer
// is then empty).
int view_load(const char* path, ViewBuffer& buffer);

// Shows the file until ESC; display_name replaces the path in the header.
void view_file(ScreenOrigin origin, const char* path, const char* display_name);
