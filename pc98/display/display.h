// The picture of the machine: text VRAM, attributes, the frames of the
// fourth graphics plane and the cursor, turned into a grid of Unicode cells
// with colours.  Pure functions of the machine state; the terminal frontend
// draws the grid, the headless frontend dumps it as text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc98/core/machine_state.h"

namespace pc98 {

// A colour: one of the eight digital text colours (index GRB -> ANSI order
// is done by the terminal writer), or a 12-bit palette colour 0x0GRB.
struct Colour {
  enum Kind : uint8_t { kDigital, kPalette } kind = kDigital;
  uint16_t value = 7;  // kDigital: the attribute's colour bits 0..7; kPalette: 0x0GRB
  bool operator==(const Colour&) const = default;
};

inline constexpr uint8_t kStyleReverse = 0x01;
inline constexpr uint8_t kStyleUnderline = 0x02;
inline constexpr uint8_t kStyleBlink = 0x04;

struct Cell {
  char32_t ch = U' ';  // 0: covered by the two-column character on its left
  uint8_t width = 1;   // columns the character takes on the terminal
  uint8_t style = 0;   // kStyle... bits
  Colour fg;
  bool operator==(const Cell&) const = default;
};

struct ScreenImage {
  int rows = 25;  // 20 or 25
  std::array<Cell, kTextCells> cells{};
  int cursor_column = 0, cursor_row = 0;
  bool cursor_visible = false;
  const Cell& at(int column, int row) const { return cells[row * kTextColumns + column]; }
  Cell& at(int column, int row) { return cells[row * kTextColumns + column]; }
  bool operator==(const ScreenImage&) const = default;
};

// How the terminal draws characters of East Asian ambiguous width (box
// drawing, arrows, ■): in one column or in two.
enum class AmbiguousWidth : uint8_t { kNarrow, kWide };

// The frame glyphs of the fourth plane, as they are stored.
enum class FrameGlyph : uint8_t {
  kNone,
  kSeparatorTop,
  kSeparatorMiddle,
  kSeparatorBottom,
  kTopLeft,
  kTop,
  kTopRight,
  kDividerLeft,
  kDividerMiddle,
  kDividerRight,
  kBottomLeft,
  kBottom,
  kBottomRight,
  kLeft,
  kRight,
  kUnknown
};

// The glyph stored at glyph column `column`, half-row `half_row` (0..39) of
// the fourth plane of the displayed page.
FrameGlyph frame_glyph_at(const MachineState& s, int column, int half_row);

// The box-drawing character of a text cell whose upper half holds `upper`
// and lower half `lower`; 0 when neither holds a frame line.  Each glyph
// has the directions its lines leave the glyph cell by (a corner: two, an
// edge: up and down or left and right, a divider end or separator end:
// three); the cell takes "up" from its upper half (from the lower one when
// the upper is empty), "down" from its lower half (likewise), left and right
// from either.  The directions pick one of │ ─ ┌ ┐ └ ┘ ├ ┤ ┬ ┴ ┼; lines made
// only of dotted glyphs show as ╌ and ╎.  So the top edge, which lies in the
// lower half of the row above the window, gives ┌ ─ ┐ there, and a bottom
// edge under edge glyphs in the same row gives └ ─ ┘.
char32_t frame_char(FrameGlyph upper, FrameGlyph lower);

// The whole picture.  Where the terminal draws ambiguous characters wide, a
// two-column character of that kind is one cell of width 2 with no blank
// after it; one-column ones stay as they are, for the writer to replace.
ScreenImage render(const MachineState& s, AmbiguousWidth ambiguous = AmbiguousWidth::kNarrow);

// The picture as UTF-8 text: one line per row, two-column characters as
// they are, trailing blanks dropped, each line ended by '\n'.
std::string screen_text(const ScreenImage& image);

}  // namespace pc98
