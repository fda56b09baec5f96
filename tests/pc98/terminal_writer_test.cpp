// Terminal output: full redraws, the diff of a small change, colours, and
// the picture as terminals that draw ambiguous characters narrow or wide
// show it.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "pc98/core/machine.h"
#include "pc98/display/terminal_writer.h"
#include "pc98/display/test_frontend.h"
#include "pc98/text/charset.h"
#include "toolkit/screen.h"

namespace {

using pc98::AmbiguousWidth;
using pc98::Cell;
using pc98::ScreenImage;
using pc98::TerminalWriter;

// The VT100 line-drawing characters as they look.
char32_t vt100_char(char c) {
  // The map is built once, on the first call. The letters are the bytes sent while the
  // line-drawing set is on, so the grid holds the shape a user would see and not the letter.
  static const std::map<char, char32_t> kChars = {{'q', U'─'}, {'x', U'│'}, {'l', U'┌'}, {'k', U'┐'}, {'m', U'└'},
                                                  {'j', U'┘'}, {'t', U'├'}, {'u', U'┤'}, {'w', U'┬'}, {'v', U'┴'},
                                                  {'n', U'┼'}, {'0', U'█'}, {'a', U'▒'}, {'`', U'◆'}};
  auto it = kChars.find(c);
  // A letter outside the table stays itself, so a wrong byte sent in the line-drawing set shows up
  // as a mismatch in the grid.
  return it == kChars.end() ? static_cast<char32_t>(c) : it->second;
}

// A terminal 80 columns wide that draws what the writer sends: cursor
// moves, clearing, ESC ( 0 / ESC ( B, and characters one or two columns
// wide as the terminal's setting says.  A character that does not fit the
// row counts as an overflow.
struct ModelTerminal {
  // The grid starts as spaces, so a cell the writer skips reads as blank and fails the comparison
  // if the picture has a character there.
  explicit ModelTerminal(AmbiguousWidth setting) : ambiguous(setting) { grid.fill(U' '); }
  AmbiguousWidth ambiguous;
  // Row by row, one code point for each column. The right half of a two-column character holds 0,
  // which is also what the picture stores there.
  std::array<char32_t, 80 * 25> grid{};
  int column = 0, row = 0, overflows = 0;
  bool line_drawing = false;

  // Expects whole sequences, since it looks ahead without waiting for more input. Position, grid
  // and character set last from one call to the next, as on a real terminal.
  void play(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      if (bytes[i] == '\x1b' && bytes[i + 1] == '(') {
        // A final 0 turns line drawing on and any other final byte turns it off. The sequence is
        // three bytes long and draws nothing.
        line_drawing = bytes[i + 2] == '0';
        i += 3;
      } else if (bytes[i] == '\x1b' && bytes[i + 1] == '[') {
        // Starts after the bracket, because 5Bh itself lies in the range of final bytes and would
        // end the search at once.
        size_t end = i + 2;
        while (!(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        std::string params = bytes.substr(i + 2, end - i - 2);
        // A missing parameter counts as 1, so a bare H goes to the top left corner. In 4;6H, atoi
        // stops at the semicolon and gives row 3, and the second number gives column 5.
        int a = params.empty() ? 1 : std::atoi(params.c_str());
        size_t semi = params.find(';');
        int b = semi == std::string::npos ? 1 : std::atoi(params.c_str() + semi + 1);
        // The comma puts both assignments under the one condition. Finals not handled here, such
        // as the m of a colour change, are consumed without moving anything.
        if (bytes[end] == 'H') row = a - 1, column = b - 1;
        if (bytes[end] == 'G') column = a - 1;
        if (bytes[end] == 'J') grid.fill(U' ');
        i = end + 1;
      } else {
        char32_t c = 0;
        size_t used = pc98::decode_utf8(std::string_view(bytes).substr(i), &c);
        i += used;
        // The width is taken from the byte as sent, before the line below turns it into a line
        // character. Otherwise q would become ─, which is ambiguous, and count as two columns in
        // the wide setting.
        int width = pc98::is_wide(c) || (ambiguous == AmbiguousWidth::kWide && pc98::is_ambiguous(c)) ? 2 : 1;
        if (line_drawing && c < 0x80) c = vt100_char(static_cast<char>(c));  // one column
        // A two-column character in column 79 would need column 80. It is counted and dropped, so
        // that it does not spill into the first column of the next row.
        if (column + width > 80) {
          ++overflows;
          continue;
        }
        grid[row * 80 + column] = c;
        if (width == 2) grid[row * 80 + column + 1] = 0;
        column += width;
      }
    }
  }
  char32_t at(int c, int r) const { return grid[r * 80 + c]; }
};

// What a cell of the picture should look like on a terminal of that setting.
char32_t expected_char(const Cell& cell, AmbiguousWidth ambiguous, const pc98::LineDrawing& lines) {
  // A substitute is needed in one case: a one-column cell with an ambiguous character on a wide
  // terminal. The right half of a wide cell keeps width 2 and character 0, so it passes through
  // here as 0.
  if (ambiguous == AmbiguousWidth::kNarrow || cell.width == 2 || !pc98::is_ambiguous(cell.ch)) return cell.ch;
  pc98::NarrowForm form = pc98::narrow_form_of(cell.ch);
  // byte_of gives 0 when the set lacks the letter or there is no set, and then the plain form is
  // expected. For ┌ that is the letter l with the set and + without it.
  return lines.byte_of(form.vt100) ? vt100_char(form.vt100) : form.plain;
}

// A screen like the file lists: a title, a framed list of kanji names with
// ambiguous symbols, one-column arrows.
void busy_screen() {
  pc98::boot_for_test();
  scr_set_crt_mode(1);
  gfx_frame_mode();
  scr_set_attr(attr::kCyan);
  scr_clear();
  scr_locate(0, 0);
  scr_puts("■ＳＫファイル一覧 ←→↑↓ ※○●");
  frame_draw_header(2, 2, 76, 12, 0xFF);
  for (int row = 5; row < 15; ++row) {
    scr_locate(3, row);
    scr_set_attr(row == 7 ? attr::kWhiteReverse : attr::kWhite);
    scr_puts("MANU0001-01  原稿第一章\x1c\x1f\x84\x9F\x84\x9F  1996/04/01  \x98\x95\x99\xEC\x87");
  }
}

// Digital colours are bits, 1 for blue, 2 for red and 4 for green, so 7 is white. This is why the
// first draw is expected to select 37.
ScreenImage blank_screen() {
  ScreenImage image;
  image.rows = 20;
  for (Cell& c : image.cells) c.fg = {pc98::Colour::kDigital, 7};
  return image;
}

TEST(TerminalWriter, FirstDrawClearsAndPaintsEveryCell) {
  TerminalWriter writer(pc98::ColourDepth::k8);
  std::string out = writer.draw(blank_screen());
  // rfind from position 0 tests the start of the string. The attributes must be reset before the
  // clear, since terminals may erase with the current background.
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[?25l", 0), 0u);
  EXPECT_NE(out.find("\x1b[0;40;37m"), std::string::npos);
  EXPECT_GE(out.size(), 80u * 20u);
  // The writer keeps the picture it drew last, and an equal one yields an empty string.
  EXPECT_EQ(writer.draw(blank_screen()), "");  // nothing changed, nothing sent
}

TEST(TerminalWriter, OneCellChangeIsAShortDiff) {
  TerminalWriter writer(pc98::ColourDepth::k8);
  ScreenImage image = blank_screen();
  image.cursor_visible = true;
  writer.draw(image);
  image.at(5, 3).ch = U'B';
  std::string out = writer.draw(image);
  // Column 5, row 3 counted from zero is 4;6 on the terminal. The colour is still the one in
  // force, so no attributes are sent, and the visible cursor goes back to the corner.
  EXPECT_EQ(out, "\x1b[4;6HB\x1b[1H");
  // The costliest one-cell change: another colour, reversed, a wide character.
  image.at(40, 10) = Cell{U'漢', 2, pc98::kStyleReverse | pc98::kStyleBlink, {pc98::Colour::kDigital, 4}};
  // The right half repeats the style and colour of the left one, and its character 0 marks it as
  // the second column.
  image.at(41, 10) = image.at(40, 10);
  image.at(41, 10).ch = 0;
  image.cursor_column = 40;
  image.cursor_row = 10;
  out = writer.draw(image);
  EXPECT_LE(out.size(), 40u) << out;
  EXPECT_NE(out.find("\x1b[11;41H"), std::string::npos);
  // Digital 4 is green, which is 32. Reverse (7) and blink (5) precede the colour in the same
  // sequence.
  EXPECT_NE(out.find("7;5;32m"), std::string::npos);
}

TEST(TerminalWriter, ChangesOnOneRowShareTheCursorMove) {
  TerminalWriter writer(pc98::ColourDepth::k8);
  ScreenImage image = blank_screen();
  writer.draw(image);
  image.at(10, 0).ch = U'a';
  image.at(12, 0).ch = U'b';  // a gap of one unchanged cell is rewritten, not jumped
  image.at(30, 0).ch = U'c';
  // Column 10 becomes 11. Rewriting the blank in column 11 costs one byte, a move past it five.
  // The gap before column 30 is long enough for a move along the row, to 31. With the cursor
  // hidden nothing follows the c.
  EXPECT_EQ(writer.draw(image), "\x1b[1;11Ha b\x1b[31Gc");
}

TEST(TerminalWriter, InvalidateForcesAFullRedraw) {
  TerminalWriter writer(pc98::ColourDepth::k8);
  writer.draw(blank_screen());
  // The same picture would otherwise send nothing, as the first test shows. After this call the
  // writer no longer relies on what it drew before.
  writer.invalidate();
  EXPECT_EQ(writer.draw(blank_screen()).rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
}

TEST(TerminalWriter, EveryCellLandsInItsColumnInBothSettings) {
  busy_screen();
  for (AmbiguousWidth ambiguous : {AmbiguousWidth::kNarrow, AmbiguousWidth::kWide}) {
    for (const pc98::LineDrawing& lines : {pc98::vt100_line_drawing(), pc98::LineDrawing{}}) {
      ScreenImage image = pc98::render(pc98::state(), ambiguous);
      // The picture, the writer and the model must share one setting. If they differed, the
      // columns would drift apart after the first ambiguous character.
      TerminalWriter writer(pc98::ColourDepth::k256, ambiguous, lines);
      ModelTerminal terminal(ambiguous);
      terminal.play(writer.draw(image));
      EXPECT_EQ(terminal.overflows, 0);
      EXPECT_FALSE(terminal.line_drawing) << "the normal set is back after a draw";
      for (int row = 0; row < image.rows; ++row)
        for (int column = 0; column < 80; ++column) {
          const Cell& cell = image.at(column, row);
          // Stops at the first mismatch, because one character of the wrong width shifts the rest
          // of its row.
          ASSERT_EQ(terminal.at(column, row), expected_char(cell, ambiguous, lines))
              << "column " << column << " row " << row << (ambiguous == AmbiguousWidth::kWide ? " wide" : " narrow");
        }
    }
  }
}

TEST(TerminalWriter, OneCellInEachSettingSendsItsForm) {
  struct Case {
    AmbiguousWidth ambiguous;
    bool line_drawing;
    char32_t ch;
    int width;
    // A u8 literal is UTF-8 whatever character set the compiler uses for plain strings. Its type
    // is not char, hence the cast where it is compared.
    const char8_t* bytes;
  } cases[] = {
      {AmbiguousWidth::kNarrow, true, U'─', 1, u8"─"},
      {AmbiguousWidth::kNarrow, true, U'→', 1, u8"→"},
      {AmbiguousWidth::kWide, true, U'─', 1, u8"\x1b(0q\x1b(B"},
      {AmbiguousWidth::kWide, true, U'┼', 1, u8"\x1b(0n\x1b(B"},
      {AmbiguousWidth::kWide, false, U'┌', 1, u8"+"},
      {AmbiguousWidth::kWide, true, U'╌', 1, u8"╌"},  // not ambiguous: one column everywhere
      {AmbiguousWidth::kWide, true, U'→', 1, u8"▸"},
      {AmbiguousWidth::kWide, true, U'↓', 1, u8"▾"},
      {AmbiguousWidth::kWide, true, U'●', 1, u8"*"},
      {AmbiguousWidth::kWide, true, U'■', 2, u8"■"},  // a two-column character is itself
      {AmbiguousWidth::kWide, true, U'─', 2, u8"─"},
      {AmbiguousWidth::kWide, true, U'漢', 2, u8"漢"},
      {AmbiguousWidth::kWide, true, U'A', 1, u8"A"},
      {AmbiguousWidth::kWide, true, U'･', 1, u8"･"},  // half-width katakana: narrow everywhere
  };
  for (const Case& c : cases) {
    TerminalWriter writer(pc98::ColourDepth::k8, c.ambiguous,
                          c.line_drawing ? pc98::vt100_line_drawing() : pc98::LineDrawing{});
    ScreenImage image = blank_screen();
    // The first draw takes the clearing and the colours, so the second sends just the move and the
    // form under test.
    writer.draw(image);
    image.at(5, 3).ch = c.ch;
    image.at(5, 3).width = static_cast<uint8_t>(c.width);
    if (c.width == 2) {
      image.at(6, 3) = image.at(5, 3);
      image.at(6, 3).ch = 0;
    }
    EXPECT_EQ(writer.draw(image), "\x1b[4;6H" + std::string(reinterpret_cast<const char*>(c.bytes)))
        << static_cast<uint32_t>(c.ch);
  }
}

TEST(TerminalWriter, OneCellChangeInWideSettingStaysShort) {
  // The costliest: a frame line in another colour, reversed, through the
  // line-drawing set, with the cursor put back.
  TerminalWriter writer(pc98::ColourDepth::k256, AmbiguousWidth::kWide, pc98::vt100_line_drawing());
  ScreenImage image = blank_screen();
  image.cursor_visible = true;
  writer.draw(image);
  image.at(40, 10) = Cell{U'┼', 1, pc98::kStyleReverse | pc98::kStyleBlink, {pc98::Colour::kPalette, 0x0F0F}};
  image.cursor_column = 41;
  image.cursor_row = 10;
  std::string out = writer.draw(image);
  EXPECT_LE(out.size(), 40u) << out;
  EXPECT_NE(out.find("\x1b(0n\x1b(B"), std::string::npos) << out;
}

// The cases fix an order of precedence. A non-empty NO_COLOR wins, then COLORTERM, then what
// terminfo says, and the terminal's name counts when terminfo does not know the type.
TEST(TerminalWriter, ColourDepthFromTerminfoColortermAndNoColor) {
  using pc98::ColourDepth;
  auto caps = [](int colours, bool direct) {
    pc98::TerminalCaps c;
    c.known = true;
    c.colours = colours;
    c.direct_colour = direct;
    return c;
  };
  pc98::TerminalCaps unknown;
  struct Case {
    pc98::TerminalCaps caps;
    const char* term;
    const char* colorterm;
    const char* no_color;
    ColourDepth depth;
  } cases[] = {
      {caps(8, false), "xterm", nullptr, nullptr, ColourDepth::k8},
      {caps(256, false), "xterm", nullptr, nullptr, ColourDepth::k256},  // terminfo, not the name
      {caps(8, false), "my-256color", nullptr, nullptr, ColourDepth::k8},
      {caps(256, true), "xterm-direct", nullptr, nullptr, ColourDepth::kTrue},  // RGB / Tc
      {caps(1 << 24, false), "xterm-direct", nullptr, nullptr, ColourDepth::kTrue},
      {caps(-1, false), "vt100", nullptr, nullptr, ColourDepth::kNone},
      {caps(8, false), "xterm", "truecolor", nullptr, ColourDepth::kTrue},
      {caps(8, false), "xterm", "24bit", nullptr, ColourDepth::kTrue},
      {unknown, "tmux-256color", "", nullptr, ColourDepth::k256},  // terminfo lacks the type: the name
      {unknown, "someterm", nullptr, nullptr, ColourDepth::k8},
      {caps(256, true), "xterm", "truecolor", "1", ColourDepth::kNone},
      {caps(256, false), "xterm", nullptr, "", ColourDepth::k256},  // NO_COLOR set but empty
  };
  for (const Case& c : cases)
    EXPECT_EQ(pc98::colour_depth_of(c.caps, c.term, c.colorterm, c.no_color), c.depth)
        << c.term << " " << (c.colorterm ? c.colorterm : "-") << " " << (c.no_color ? c.no_color : "-");
}

// The parameters of every SGR sequence in out.
std::vector<int> sgr_params(const std::string& out) {
  std::vector<int> params;
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    // Stops at the first byte that is neither digit nor semicolon. Moves end in another letter and
    // private modes stop at the question mark, so both are skipped.
    size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || out[end] != 'm') continue;
    // The added semicolon ends the last number like the others: 0;7;4 becomes 0;7;4; and yields 0,
    // 7 and 4. An empty list yields 0, which is its meaning as a reset.
    std::string list = out.substr(at + 2, end - at - 2) + ";";
    for (size_t p = 0, semi; (semi = list.find(';', p)) != std::string::npos; p = semi + 1)
      params.push_back(std::atoi(list.c_str() + p));
  }
  return params;
}

TEST(TerminalWriter, WithoutColourTheAttributesStay) {
  TerminalWriter writer(pc98::ColourDepth::kNone);
  ScreenImage image = blank_screen();
  image.at(0, 0) = Cell{U'A', 1, pc98::kStyleReverse | pc98::kStyleUnderline, {pc98::Colour::kDigital, 4}};
  std::string out = writer.draw(image);
  EXPECT_NE(out.find("\x1b[0;7;4mA\x1b[27;24m"), std::string::npos) << out;
  image.at(0, 0).fg = {pc98::Colour::kDigital, 2};
  image.at(5, 0) = Cell{U'B', 1, pc98::kStyleBlink, {pc98::Colour::kPalette, 0x0F00}};
  out += writer.draw(image);
  // Reverse and underline were off after the first draw. Switching them off again before B shows
  // that A was sent once more for its new colour, although the colour itself is not sent.
  EXPECT_NE(out.find("\x1b[27;24;5mB"), std::string::npos) << out;
  // Foreground codes lie in 30 to 39 and background codes in 40 to 49. The attribute codes used
  // here, up to 27, fall below.
  for (int p : sgr_params(out)) EXPECT_TRUE(p < 30 || p > 49) << "colour parameter " << p;
}

TEST(TerminalWriter, ColourDepthsAndPaletteColours) {
  struct Case {
    pc98::ColourDepth depth;
    // A palette value holds green, red and blue in four bits each, from the top. 0F0Fh is full
    // green and blue, so true colour gets 0;255;255, and the 256-colour cube gets 16 + 6*5 + 5 =
    // 51.
    pc98::Colour colour;
    const char* sgr;
  } cases[] = {
      {pc98::ColourDepth::k8, {pc98::Colour::kDigital, 1}, "34m"},         // blue
      {pc98::ColourDepth::k8, {pc98::Colour::kDigital, 6}, "33m"},         // yellow (G+R)
      {pc98::ColourDepth::k256, {pc98::Colour::kDigital, 5}, "38;5;51m"},  // cyan
      {pc98::ColourDepth::kTrue, {pc98::Colour::kPalette, 0x0F0F}, "38;2;0;255;255m"},
      {pc98::ColourDepth::k256, {pc98::Colour::kPalette, 0x0F00}, "38;5;46m"},
      {pc98::ColourDepth::k8, {pc98::Colour::kPalette, 0x000F}, "34m"},
  };
  for (const Case& c : cases) {
    TerminalWriter writer(c.depth);
    ScreenImage image = blank_screen();
    image.at(0, 0).fg = c.colour;
    std::string out = writer.draw(image);
    EXPECT_NE(out.find(c.sgr), std::string::npos) << c.sgr;
  }
}

}  // namespace
