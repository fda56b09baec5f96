#include "pc98/display/display.h"

#include <bit>

#include "pc98/text/charset.h"

namespace pc98 {

namespace {

// The frame glyphs as they lie in the plane, ten raster lines each.
struct GlyphPattern {
  FrameGlyph glyph;
  std::array<uint8_t, 10> bytes;
};
// A glyph is recognised when all ten bytes are equal. kNone and kUnknown have no entry: they
// answer for an empty half-row and for one that matches nothing.
constexpr GlyphPattern kGlyphs[] = {
    {FrameGlyph::kSeparatorTop, {0x00, 0x00, 0x00, 0x00, 0xAA, 0x08, 0x00, 0x08, 0x00, 0x08}},
    {FrameGlyph::kSeparatorMiddle, {0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08}},
    {FrameGlyph::kSeparatorBottom, {0x00, 0x08, 0x00, 0x08, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00}},
    {FrameGlyph::kTopLeft, {0x00, 0xFF, 0x80, 0x9F, 0x9F, 0x98, 0x98, 0x98, 0x98, 0x98}},
    {FrameGlyph::kTop, {0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {FrameGlyph::kTopRight, {0x00, 0xFF, 0x01, 0xF9, 0xF9, 0x19, 0x19, 0x19, 0x19, 0x19}},
    {FrameGlyph::kDividerLeft, {0x98, 0x98, 0x98, 0x98, 0x9A, 0x98, 0x98, 0x98, 0x98, 0x98}},
    {FrameGlyph::kDividerMiddle, {0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {FrameGlyph::kDividerRight, {0x19, 0x19, 0x19, 0x19, 0xB9, 0x19, 0x19, 0x19, 0x19, 0x19}},
    {FrameGlyph::kBottomLeft, {0x98, 0x98, 0x98, 0x98, 0x98, 0x9F, 0x9F, 0x80, 0xFF, 0x00}},
    {FrameGlyph::kBottom, {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00}},
    {FrameGlyph::kBottomRight, {0x19, 0x19, 0x19, 0x19, 0x19, 0xF9, 0xF9, 0x01, 0xFF, 0x00}},
    {FrameGlyph::kLeft, {0x98, 0x98, 0x98, 0x98, 0x98, 0x98, 0x98, 0x98, 0x98, 0x98}},
    {FrameGlyph::kRight, {0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19}},
};

// Where a glyph's lines leave its cell.
enum : uint8_t { kUp = 1, kDown = 2, kLeftward = 4, kRightward = 8, kDottedH = 16, kDottedV = 32 };

// Reduces dots to the sides a line leaves by, so that two half-rows can be joined with bit
// operations. Dotted flags are kept per axis because a glyph can mix them: kSeparatorBottom has a
// dotted upright on a solid rule.
uint8_t links_of(FrameGlyph g) {
  switch (g) {
    case FrameGlyph::kNone: return 0;
    case FrameGlyph::kSeparatorTop: return kLeftward | kRightward | kDown | kDottedH | kDottedV;
    case FrameGlyph::kSeparatorMiddle: return kUp | kDown | kDottedV;
    case FrameGlyph::kSeparatorBottom: return kUp | kLeftward | kRightward | kDottedV;
    case FrameGlyph::kTopLeft: return kDown | kRightward;
    case FrameGlyph::kTop: return kLeftward | kRightward;
    case FrameGlyph::kTopRight: return kDown | kLeftward;
    case FrameGlyph::kDividerLeft: return kUp | kDown | kRightward | kDottedH;
    case FrameGlyph::kDividerMiddle: return kLeftward | kRightward | kDottedH;
    case FrameGlyph::kDividerRight: return kUp | kDown | kLeftward | kDottedH;
    case FrameGlyph::kBottomLeft: return kUp | kRightward;
    case FrameGlyph::kBottom: return kLeftward | kRightward;
    case FrameGlyph::kBottomRight: return kUp | kLeftward;
    case FrameGlyph::kLeft:
    case FrameGlyph::kRight: return kUp | kDown;
    case FrameGlyph::kUnknown: return 0;
  }
  return 0;
}

// Links of a pattern that is none of the glyphs (a mask other than 0/FF,
// or foreign dots): a stroke through the middle columns at the top or bottom
// line reaches up or down, a raster line of four dots or more runs across.
uint8_t links_of_pattern(const std::array<uint8_t, 10>& b) {
  uint8_t links = 0;
  if (b[0] & 0x18) links |= kUp;
  if (b[9] & 0x18) links |= kDown;
  // The dotted rule 0xAA has four dots and counts as horizontal; the upright edge 0x98 has three
  // and does not. No dotted flag is set, so foreign patterns join as solid lines.
  for (uint8_t line : b)
    if (std::popcount(line) >= 4) links |= kLeftward | kRightward;
  return links;
}

std::array<uint8_t, 10> glyph_bytes(const MachineState& s, int column, int half_row) {
  const auto& plane = s.graphics.plane[s.graphics.display_page & 1][kPlaneFourth];
  std::array<uint8_t, 10> b{};
  // A raster line is 80 bytes and a half-row ten lines, hence 800: column 5 of half-row 3 runs
  // from byte 2405 to 3125. The indices are not checked here.
  for (int k = 0; k < 10; ++k) b[k] = plane[half_row * 800 + column + k * 80];
  return b;
}

// The links of a text cell from those of its two half-rows.
uint8_t combine_links(uint8_t u, uint8_t l) {
  if (!u && !l) return 0;
  uint8_t result = 0;
  // A half that holds anything decides for its own side: kLeft (3) over kBottomLeft (9) keeps up
  // and right but not down, giving 9, drawn as └.
  if (u ? (u & kUp) : (l & kUp)) result |= kUp;
  if (l ? (l & kDown) : (u & kDown)) result |= kDown;
  result |= (u | l) & (kLeftward | kRightward);
  // A line is dotted only when every half that carries it is dotted.
  auto solid = [](uint8_t x, uint8_t dirs, uint8_t dotted) { return (x & dirs) && !(x & dotted); };
  constexpr uint8_t kH = kLeftward | kRightward, kV = kUp | kDown;
  // An axis that neither half carries is marked dotted too; char_of_links reads a dotted flag only
  // when the line runs along that axis alone.
  if (!solid(u, kH, kDottedH) && !solid(l, kH, kDottedH)) result |= kDottedH;
  if (!solid(u, kV, kDottedV) && !solid(l, kV, kDottedV)) result |= kDottedV;
  return result;
}

uint8_t half_links(const MachineState& s, int column, int half_row) {
  FrameGlyph g = frame_glyph_at(s, column, half_row);
  return g == FrameGlyph::kUnknown ? links_of_pattern(glyph_bytes(s, column, half_row)) : links_of(g);
}

uint8_t cell_links(const MachineState& s, int column, int row) {
  return combine_links(half_links(s, column, 2 * row), half_links(s, column, 2 * row + 1));
}

char32_t char_of_links(uint8_t links) {
  static constexpr char32_t kBox[16] = {0,    U'│', U'│', U'│',   // -, up, down, up+down
                                        U'─', U'┘', U'┐', U'┤',   // left, +up, +down, +up+down
                                        U'─', U'└', U'┌', U'├',   // right ...
                                        U'─', U'┴', U'┬', U'┼'};  // left+right ...
  uint8_t dirs = links & 15;
  if (dirs == (kLeftward | kRightward) || dirs == kLeftward || dirs == kRightward)
    return (links & kDottedH) ? U'╌' : U'─';
  if (dirs == (kUp | kDown) || dirs == kUp || dirs == kDown) return (links & kDottedV) ? U'╎' : U'│';
  return kBox[dirs];
}

bool frames_shown(const MachineState& s) { return s.crt.lines20 && s.graphics.colour_mode16 && s.graphics.display_on; }

// A text cell lets the graphics show through when it holds no character and
// paints no reversed block.
bool transparent(uint16_t code, uint16_t attribute) {
  bool visible = attribute & 0x01;
  bool reverse = attribute & 0x04;
  if (!visible) return true;
  return (code == 0 || code == 0x20) && !reverse;
}

Cell styled(uint16_t attribute) {
  Cell c;
  // Bits 5 to 7 hold the colour: attribute 0x45 gives colour 2, reversed. The visible bit 0 is
  // left to the caller.
  c.fg = {Colour::kDigital, static_cast<uint16_t>(attribute >> 5 & 7)};
  if (attribute & 0x04) c.style |= kStyleReverse;
  if (attribute & 0x08) c.style |= kStyleUnderline;
  if (attribute & 0x02) c.style |= kStyleBlink;
  return c;
}

bool blank_code(uint16_t code) { return code == 0 || code == 0x20; }

}  // namespace

FrameGlyph frame_glyph_at(const MachineState& s, int column, int half_row) {
  // Answering kNone here keeps glyph_bytes from indexing outside the plane.
  if (column < 0 || column >= kTextColumns || half_row < 0 || half_row >= 40) return FrameGlyph::kNone;
  auto b = glyph_bytes(s, column, half_row);
  bool empty = true;
  for (uint8_t x : b) empty = empty && x == 0;
  if (empty) return FrameGlyph::kNone;
  for (const GlyphPattern& p : kGlyphs)
    if (p.bytes == b) return p.glyph;
  return FrameGlyph::kUnknown;
}

char32_t frame_char(FrameGlyph upper, FrameGlyph lower) {
  uint8_t links = combine_links(links_of(upper), links_of(lower));
  return links ? char_of_links(links) : 0;
}

namespace {
bool is_horizontal_line(char32_t c) {
  return c == U'─' || c == U'━' || c == U'═' || c == U'┄' || c == U'┅' || c == U'┈' || c == U'┉' || c == U'╌' ||
         c == U'╍';
}
}  // namespace

ScreenImage render(const MachineState& s, AmbiguousWidth ambiguous) {
  ScreenImage image;
  image.rows = s.crt.lines20 ? 20 : 25;
  const auto& code = s.text.code;
  const auto& attr = s.text.attr;
  for (int row = 0; row < image.rows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      int i = row * kTextColumns + column;
      Cell& cell = image.cells[i];
      uint16_t a = attr[i] & 0xFF;
      cell = styled(a);
      if (!(a & 0x01)) {  // secret: nothing shows
        cell.style = 0;
        continue;
      }
      uint16_t word = code[i];
      bool has_next = column + 1 < kTextColumns;
      char32_t ch;
      bool pair = false;  // the character takes this cell and the next
      if (word < 0x100) {
        ch = single_byte_char(static_cast<uint8_t>(word));
        // A wide glyph in a single-cell code spreads over a blank neighbour.
        if (is_wide(ch)) {
          if (has_next && blank_code(code[i + 1]))
            pair = true;
          else
            ch = U'?';
        }
      } else {
        uint8_t low = static_cast<uint8_t>(word & 0xFF);
        uint8_t j1 = static_cast<uint8_t>((low & 0x7F) + 0x20), j2 = static_cast<uint8_t>(word >> 8);
        if (j1 >= 0x29 && j1 <= 0x2B) {
          ch = jis_char(j1, j2);
          if (ch == 0) ch = U'?';
        } else if (low & 0x80) {
          ch = U' ';  // a right half whose left half is gone (a window edge cut it): blank
        } else if (has_next && code[i + 1] == (word | 0x80)) {
          ch = jis_char(j1, j2);
          if (ch == 0) ch = U'?';
          pair = true;
        } else {
          ch = U' ';  // a left half without its right half: blank
        }
      }
      cell.ch = ch;
      if (pair) {
        Cell& next = image.cells[i + 1];
        if (is_wide(ch) || (ambiguous == AmbiguousWidth::kWide && is_ambiguous(ch))) {
          cell.width = 2;
          next = cell;
          next.ch = 0;
        } else {
          // Narrow on the terminal: the second column shows a blank, or
          // the line again for a horizontal line, so that rules stay whole.
          next = styled(attr[i + 1] & 0xFF);
          next.ch = is_horizontal_line(ch) ? ch : U' ';
          if (!(attr[i + 1] & 0x01)) next.style = 0;
        }
        ++column;
      }
    }
  }
  if (frames_shown(s)) {
    Colour window{Colour::kPalette, static_cast<uint16_t>(s.graphics.palette[8] & 0x0FFF)};
    for (int row = 0; row < image.rows; ++row) {
      for (int column = 0; column < kTextColumns; ++column) {
        int i = row * kTextColumns + column;
        Cell& cell = image.cells[i];
        if (cell.ch == 0 || cell.width == 2 || !transparent(code[i], attr[i] & 0xFF)) continue;
        uint8_t links = cell_links(s, column, row);
        if (!links) continue;
        cell = Cell{};
        cell.ch = char_of_links(links);
        cell.fg = window;
      }
    }
  }
  int cursor = s.crt.cursor_offset / 2;
  image.cursor_column = cursor % kTextColumns;
  image.cursor_row = cursor / kTextColumns;
  image.cursor_visible = s.crt.cursor_visible && image.cursor_row < image.rows;
  return image;
}

std::string screen_text(const ScreenImage& image) {
  std::string out;
  for (int row = 0; row < image.rows; ++row) {
    size_t line_start = out.size();
    for (int column = 0; column < kTextColumns; ++column) {
      char32_t ch = image.at(column, row).ch;
      // A covered cell adds nothing, since the character on its left already fills both columns.
      if (ch != 0) append_utf8(out, ch);
    }
    while (out.size() > line_start && out.back() == ' ') out.pop_back();
    out += '\n';
  }
  return out;
}

}  // namespace pc98
