/*
 * Each picture becomes a string of escape sequences and UTF-8, built from the difference to the
 * picture sent last. Drawing goes cell by cell: the cursor is moved, the rendition switched, then
 * the character sent, and each of these steps is left out when the remembered terminal state
 * already matches. That memory holds only while the returned bytes reach the terminal in order;
 * after lost or foreign output the caller must invalidate, and the next draw then clears and
 * repaints.
 */
#include "pc98/display/terminal_writer.h"

#include <cstring>
#include <string_view>

#include "pc98/text/charset.h"

namespace pc98 {

namespace {

void append_number(std::string& out, int n) { out += std::to_string(n); }

// A null `text` counts as not containing the word, so unset environment values can be passed
// straight in.
bool contains(const char* text, const char* word) { return text && std::strstr(text, word); }

// Attribute colour bits G R B -> ANSI colour number (red 1, green 2, blue 4).
int ansi_of(uint16_t grb) { return (grb >> 1 & 1) | (grb >> 2 & 1) << 1 | (grb & 1) << 2; }

}  // namespace

NarrowForm narrow_form_of(char32_t c) {
  struct Entry {
    char32_t ch;
    NarrowForm form;
  };
  // Entries with 0 as the first member go straight to the plain character, even on a terminal with
  // a line-drawing set.
  static constexpr Entry kForms[] = {
      {U'─', {'q', U'-'}}, {U'━', {'q', U'-'}}, {U'│', {'x', U'|'}}, {U'┃', {'x', U'|'}}, {U'┌', {'l', U'+'}},
      {U'┐', {'k', U'+'}}, {U'└', {'m', U'+'}}, {U'┘', {'j', U'+'}}, {U'╭', {'l', U'+'}}, {U'╮', {'k', U'+'}},
      {U'╰', {'m', U'+'}}, {U'╯', {'j', U'+'}}, {U'├', {'t', U'+'}}, {U'┤', {'u', U'+'}}, {U'┬', {'w', U'+'}},
      {U'┴', {'v', U'+'}}, {U'┼', {'n', U'+'}}, {U'╞', {'t', U'+'}}, {U'╪', {'n', U'+'}}, {U'╡', {'u', U'+'}},
      {U'═', {0, U'='}},   {U'█', {'0', U'#'}}, {U'▓', {'a', U'#'}}, {U'▒', {'a', U'#'}}, {U'▁', {0, U'_'}},
      {U'▂', {0, U'_'}},   {U'▃', {0, U'_'}},   {U'▄', {0, U'#'}},   {U'▅', {0, U'#'}},   {U'▆', {0, U'#'}},
      {U'▇', {0, U'#'}},   {U'▉', {0, U'#'}},   {U'▊', {0, U'#'}},   {U'▋', {0, U'#'}},   {U'▌', {0, U'#'}},
      {U'▍', {0, U'|'}},   {U'▎', {0, U'|'}},   {U'▏', {0, U'|'}},   {U'▕', {0, U'|'}},   {U'▔', {0, U'-'}},
      {U'◢', {0, U'/'}},   {U'◣', {0, U'\\'}},  {U'◥', {0, U'\\'}},  {U'◤', {0, U'/'}},   {U'♠', {0, U'*'}},
      {U'♥', {0, U'*'}},   {U'♦', {'`', U'*'}}, {U'♣', {0, U'*'}},   {U'●', {0, U'*'}},   {U'○', {0, U'o'}},
      {U'╱', {0, U'/'}},   {U'╲', {0, U'\\'}},  {U'╳', {0, U'X'}},   {U'■', {0, U'#'}},   {U'□', {0, U'#'}},
      {U'※', {0, U'*'}},   {U'→', {0, U'▸'}},   {U'←', {0, U'◂'}},   {U'↑', {0, U'▴'}},   {U'↓', {0, U'▾'}},
  };
  for (const Entry& e : kForms)
    if (e.ch == c) return e.form;
  // Anything unlisted becomes a question mark: one column wide, so the rest of the row stays
  // aligned.
  return {0, U'?'};
}

ColourDepth colour_depth_of(const TerminalCaps& caps, const char* term, const char* colorterm, const char* no_color) {
  if (no_color && *no_color) return ColourDepth::kNone;
  if (contains(colorterm, "truecolor") || contains(colorterm, "24bit")) return ColourDepth::kTrue;
  // Each path in here returns, so a known type never reaches the name test below. Counts between 8
  // and 255 fall back to k8, and a missing count (-1) gives no colour.
  if (caps.known) {
    if (caps.direct_colour || caps.colours >= (1 << 24)) return ColourDepth::kTrue;
    if (caps.colours >= 256) return ColourDepth::k256;
    return caps.colours >= 8 ? ColourDepth::k8 : ColourDepth::kNone;
  }
  if (contains(term, "256color") || contains(term, "direct")) return ColourDepth::k256;
  return ColourDepth::k8;
}

// Appends only the SGR parameters; set_style adds the introducer and the final 'm'. It must not be
// called at depth kNone, where a digital colour would still produce a code.
void TerminalWriter::colour(std::string& out, const Colour& c) {
  if (c.kind == Colour::kDigital) {
    int ansi = ansi_of(c.value);
    if (depth_ == ColourDepth::k8) {
      append_number(out, 30 + ansi);
    } else {  // the full-intensity colours of the 6x6x6 cube
      out += "38;5;";
      // Green plus red is value 6, ANSI 3, and gives 16 + 180 + 30 = 226.
      append_number(out, 16 + 36 * 5 * (ansi & 1) + 6 * 5 * (ansi >> 1 & 1) + 5 * (ansi >> 2 & 1));
    }
    return;
  }
  int g = c.value >> 8 & 15, r = c.value >> 4 & 15, b = c.value & 15;
  switch (depth_) {
    case ColourDepth::kTrue:
      out += "38;2;";
      // Multiplying by 17 spreads 0..15 exactly over 0..255.
      append_number(out, r * 17);
      out += ';';
      append_number(out, g * 17);
      out += ';';
      append_number(out, b * 17);
      break;
    case ColourDepth::k256: {
      // Rounds 0..15 to the nearest cube step 0..5: 1 gives 0, 2 gives 1, 8 gives 3, 15 gives 5.
      auto level = [](int v) { return (v * 5 + 7) / 15; };
      out += "38;5;";
      append_number(out, 16 + 36 * level(r) + 6 * level(g) + level(b));
      break;
    }
    // Each component counts as on from 8 upwards: r 9, g 3, b 15 gives 30 + 1 + 4 = 35.
    case ColourDepth::k8: append_number(out, 30 + (r >= 8) + 2 * (g >= 8) + 4 * (b >= 8)); break;
    case ColourDepth::kNone: break;
  }
}

void TerminalWriter::move_to(std::string& out, int column, int row) {
  if (row == row_ && column == column_) return;
  out += "\x1b[";
  // The column-only form needs a known row; after the last column both are -1 and the full
  // position is sent.
  if (row == row_ && column_ >= 0) {
    append_number(out, column + 1);
    out += 'G';
  } else {
    append_number(out, row + 1);
    if (column > 0) {
      out += ';';
      append_number(out, column + 1);
    }
    out += 'H';
  }
  column_ = column;
  row_ = row;
}

void TerminalWriter::set_style(std::string& out, const Cell& cell) {
  if (style_known_ && cell.fg == fg_ && cell.style == style_) return;
  bool coloured = depth_ != ColourDepth::kNone;
  std::string sgr;
  auto add = [&sgr](std::string_view part) {
    if (!sgr.empty()) sgr += ';';
    sgr += part;
  };
  if (!style_known_) {
    // A reset comes first because the attributes in force are unknown; it also drops the
    // background, so black is set again with it.
    add(coloured ? "0;40" : "0");
    if (cell.style & kStyleReverse) add("7");
    if (cell.style & kStyleUnderline) add("4");
    if (cell.style & kStyleBlink) add("5");
  } else {
    // Only the flipped attributes are sent, each with its own off code, which leaves the colours
    // untouched: dropping reverse alone sends "27".
    uint8_t changed = cell.style ^ style_;
    if (changed & kStyleReverse) add((cell.style & kStyleReverse) ? "7" : "27");
    if (changed & kStyleUnderline) add((cell.style & kStyleUnderline) ? "4" : "24");
    if (changed & kStyleBlink) add((cell.style & kStyleBlink) ? "5" : "25");
  }
  if (coloured && (!style_known_ || !(cell.fg == fg_))) {
    std::string code;
    colour(code, cell.fg);
    add(code);
  }
  // Without colours a change of colour alone sends nothing.
  if (!sgr.empty()) {
    out += "\x1b[";
    out += sgr;
    out += 'm';
  }
  style_known_ = true;
  fg_ = cell.fg;
  style_ = cell.style;
}

void TerminalWriter::line_drawing(std::string& out, bool on) {
  // Neighbouring line-drawing cells share one switch into the set, since nothing is sent while the
  // state stays the same.
  if (on == in_line_drawing_) return;
  out += on ? line_drawing_.enter : line_drawing_.leave;
  in_line_drawing_ = on;
}

void TerminalWriter::put(std::string& out, const Cell& cell) {
  set_style(out, cell);
  // A control code sent as it stands would move the cursor or start a sequence, and column_ would
  // no longer be true.
  char32_t ch = cell.ch < 0x20 ? U' ' : cell.ch;
  if (ambiguous_ == AmbiguousWidth::kWide && cell.width == 1 && is_ambiguous(ch)) {
    NarrowForm form = narrow_form_of(ch);
    if (char byte = line_drawing_.byte_of(form.vt100)) {
      line_drawing(out, true);
      out += byte;
    } else {
      line_drawing(out, false);
      append_utf8(out, form.plain);
    }
  } else {
    line_drawing(out, false);
    append_utf8(out, ch);
  }
  column_ += cell.width;
  // Past the last column the terminal's cursor waits to wrap: place it anew.
  if (column_ >= kTextColumns) column_ = row_ = -1;
}

std::string TerminalWriter::draw(const ScreenImage& image) {
  std::string out;
  // A changed row count forces a repaint too, as the old picture then has no cell for every
  // position compared below.
  bool full = !shown_ || shown_->rows != image.rows;
  if (full) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    if (ambiguous_ == AmbiguousWidth::kWide && line_drawing_.usable()) {
      // Whoever drew before may have left the set on.
      out += line_drawing_.enable;
      out += line_drawing_.leave;
      in_line_drawing_ = false;
    }
    style_known_ = false;
    // Treated as unknown although the cursor is at home, so the first cell drawn gets an absolute
    // position.
    column_ = row_ = -1;
    if (cursor_shown_ != image.cursor_visible || !shown_) {
      out += image.cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
      cursor_shown_ = image.cursor_visible;
    }
  } else if (cursor_shown_ && !image.cursor_visible) {
    // Hidden before any cell is painted; showing it waits until the cursor has reached its final
    // place.
    out += "\x1b[?25l";
    cursor_shown_ = false;
  }
  for (int row = 0; row < image.rows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const Cell& cell = image.at(column, row);
      if (cell.ch == 0) continue;
      // A two-column cell is also sent again when only the cell to its right differs.
      if (!full && cell == shown_->at(column, row) &&
          (cell.width == 1 || image.at(column + 1, row) == shown_->at(column + 1, row)))
        continue;
      // Short gaps on the same row are cheaper rewritten than jumped over.
      if (row == row_ && column_ >= 0 && column > column_ && column - column_ <= 3) {
        bool cheap = true;
        for (int c = column_; c < column && cheap; ++c) {
          const Cell& gap = image.at(c, row);
          // A gap cell qualifies only if it needs no style change and fills one column, so
          // rewriting the gap ends exactly at `column` and move_to then sends nothing.
          cheap = gap.width == 1 && gap.ch != 0 && gap.fg == fg_ && gap.style == style_ && style_known_;
        }
        if (cheap)
          for (int c = column_; c < column; ++c) put(out, image.at(c, row));
      }
      move_to(out, column, row);
      put(out, cell);
    }
  }
  // The terminal is left in its normal set between draws: other programs
  // share it.
  line_drawing(out, false);
  if (image.cursor_visible) {
    move_to(out, image.cursor_column, image.cursor_row);
    if (!cursor_shown_) {
      out += "\x1b[?25h";
      cursor_shown_ = true;
    }
  }
  // Recorded as shown before the caller has written anything, so a failed write calls for
  // invalidate().
  shown_ = image;
  return out;
}

}  // namespace pc98
