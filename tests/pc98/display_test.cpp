// The picture of the machine state: characters, attributes, frames, cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc98/core/machine.h"
#include "pc98/display/display.h"
#include "pc98/display/test_frontend.h"
#include "toolkit/screen.h"

namespace {

std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

std::string shown_row(int row) { return lines_of(pc98::screen_text(pc98::render(pc98::state())))[row]; }

std::string repeat(const char8_t* piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += u8s(piece);
  return s;
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc98::boot_for_test();
    scr_set_crt_mode(1);
  }
  void put_word(int column, int row, uint16_t word, uint16_t attribute = 0xE1) {
    pc98::state().text.code[row * 80 + column] = word;
    pc98::state().text.attr[row * 80 + column] = attribute;
  }
};

TEST_F(DisplayTest, SingleCellWordsShowTheirCharacters) {
  struct Case {
    uint16_t word;
    const char8_t* shown;
  } cases[] = {
      {0x0000, u8" "}, {0x0041, u8"A"}, {0x007E, u8"~"}, {0x00B1, u8"ｱ"}, {0x00DF, u8"ﾟ"},
      {0x0080, u8"▁"}, {0x0087, u8"█"}, {0x0095, u8"─"}, {0x0098, u8"┌"}, {0x009F, u8"╯"},
      {0x00E0, u8"═"}, {0x00E9, u8"♥"}, {0x001C, u8"→"}, {0x001F, u8"↓"}, {0x0007, u8" "},
  };
  for (const Case& c : cases) {
    put_word(0, 0, c.word);
    put_word(1, 0, 'x');
    EXPECT_EQ(shown_row(0), u8s(c.shown) + "x") << std::hex << c.word;
  }
}

TEST_F(DisplayTest, TwoByteCharactersFromTheToolkitWriter) {
  scr_locate(0, 2);
  scr_set_attr(0xE1);
  scr_puts("漢字ABC");
  EXPECT_EQ(shown_row(2), u8s(u8"漢字ABC"));
  // Ambiguous-width symbols, on terminals that draw them narrow: their second column is blank.
  scr_locate(0, 3);
  scr_puts("○×");
  EXPECT_EQ(shown_row(3), u8s(u8"○ ×"));
  // Horizontal lines fill both columns, so that rules stay whole: the box
  // line of row 0x28 and NEC's rule 0x86A2, which CP932 lacks.
  scr_locate(0, 5);
  scr_puts("\x84\x9F\x84\xA1\x86\xA2");
  EXPECT_EQ(shown_row(5), u8s(u8"──┌ ──"));
  // Rows 0x29..0x2B take one column.
  put_word(0, 4, 0x4109);  // JIS 0x2941
  put_word(1, 4, 'x');
  EXPECT_EQ(shown_row(4), "Ax");
}

TEST_F(DisplayTest, WideAmbiguousTerminalGetsTwoColumnSymbolsAsOneCell) {
  scr_locate(0, 3);
  scr_set_attr(0xE1);
  scr_puts("○■\x84\x9F漢A");  // ○ ■ ─ from row 0x28, a kanji, a letter
  put_word(0, 4, 0x1C);       // the one-column arrow stays one cell, for the writer to replace
  auto image = pc98::render(pc98::state(), pc98::AmbiguousWidth::kWide);
  struct Case {
    int column;
    char32_t ch;
    int width;
  } cases[] = {{0, U'○', 2}, {1, 0, 2},     {2, U'■', 2}, {3, 0, 2},   {4, U'─', 2},
               {5, 0, 2},    {6, U'漢', 2}, {7, 0, 2},    {8, U'A', 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(image.at(c.column, 3).ch, c.ch) << c.column;
    EXPECT_EQ(image.at(c.column, 3).width, c.width) << c.column;
  }
  EXPECT_EQ(image.at(0, 4).ch, U'→');
  EXPECT_EQ(image.at(0, 4).width, 1);
  EXPECT_EQ(lines_of(pc98::screen_text(image))[3], u8s(u8"○■─漢A"));
}

TEST_F(DisplayTest, CellsOfBrokenCharactersAndSecretAttributeShowPlainly) {
  scr_locate(0, 0);
  scr_puts("漢字");
  // A window edge over half a character: the half left shows as a blank.
  put_word(1, 0, 'x');  // right half of 漢 overwritten: its left half stands alone
  EXPECT_EQ(shown_row(0), u8s(u8" x字"));
  put_word(2, 0, 'y');             // left half of 字 overwritten: its right half stands alone
  EXPECT_EQ(shown_row(0), " xy");  // the trailing blank trimmed
  put_word(0, 1, 'A', 0xE0);       // visible bit clear
  put_word(1, 1, 'B', 0xE1);
  EXPECT_EQ(shown_row(1), " B");
}

TEST_F(DisplayTest, AttributesBecomeColourAndStyle) {
  put_word(0, 0, 'A', 0xA5);  // cyan reverse
  put_word(1, 0, 'B', 0xC3);  // yellow blink
  put_word(2, 0, 'C', 0x29);  // blue underline
  auto image = pc98::render(pc98::state());
  EXPECT_EQ(image.at(0, 0).fg.value, 5);
  EXPECT_EQ(image.at(0, 0).style, pc98::kStyleReverse);
  EXPECT_EQ(image.at(1, 0).fg.value, 6);
  EXPECT_EQ(image.at(1, 0).style, pc98::kStyleBlink);
  EXPECT_EQ(image.at(2, 0).fg.value, 1);
  EXPECT_EQ(image.at(2, 0).style, pc98::kStyleUnderline);
}

TEST_F(DisplayTest, PlainFrameBecomesBoxCharacters) {
  gfx_frame_mode();
  gfx_set_palette(0x0F00, 0);
  frame_draw(10, 5, 20, 3, 0xFF);  // glyph columns 9 and 27, rows 4..8
  EXPECT_EQ(shown_row(3), "");
  EXPECT_EQ(shown_row(4), std::string(9, ' ') + u8s(u8"┌") + repeat(u8"─", 17) + u8s(u8"┐"));
  for (int row = 5; row <= 7; ++row)
    EXPECT_EQ(shown_row(row), std::string(9, ' ') + u8s(u8"│") + std::string(17, ' ') + u8s(u8"│"));
  EXPECT_EQ(shown_row(8), std::string(9, ' ') + u8s(u8"└") + repeat(u8"─", 17) + u8s(u8"┘"));
  auto image = pc98::render(pc98::state());
  EXPECT_EQ(image.at(9, 4).fg, (pc98::Colour{pc98::Colour::kPalette, 0x0F00}));

  frame_draw(10, 5, 20, 3, 0);  // mask 0 erases
  for (int row = 3; row <= 9; ++row) EXPECT_EQ(shown_row(row), "");
}

TEST_F(DisplayTest, HeaderFrameWithSeparatorMeetsDividerAndBottom) {
  gfx_frame_mode();
  frame_draw_header(10, 5, 20, 3, 0xFF);
  frame_vbar(15, 7, 3, 0xFF);  // glyph column 14, from the divider to the bottom edge
  std::string pad(9, ' ');
  EXPECT_EQ(shown_row(4), pad + u8s(u8"┌") + repeat(u8"─", 17) + u8s(u8"┐"));
  EXPECT_EQ(shown_row(5), pad + u8s(u8"│") + std::string(17, ' ') + u8s(u8"│"));
  EXPECT_EQ(shown_row(6), pad + u8s(u8"│") + std::string(17, ' ') + u8s(u8"│"));
  // (Dotted lines have no Shift-JIS code, so the expectations are built
  // outside the assertion macros, which quote their arguments.)
  std::string divider = pad + u8s(u8"├") + repeat(u8"╌", 4) + u8s(u8"┬") + repeat(u8"╌", 12) + u8s(u8"┤");
  std::string separator = pad + u8s(u8"│") + "    " + u8s(u8"╎") + std::string(12, ' ') + u8s(u8"│");
  EXPECT_EQ(shown_row(7), divider);
  EXPECT_EQ(shown_row(8), separator);
  EXPECT_EQ(shown_row(9), pad + u8s(u8"└") + repeat(u8"─", 4) + u8s(u8"┴") + repeat(u8"─", 12) + u8s(u8"┘"));
  // Erased, the separator leaves the lines it met whole.
  frame_vbar(15, 7, 3, 0);
  std::string whole_divider = pad + u8s(u8"├") + repeat(u8"╌", 17) + u8s(u8"┤");
  EXPECT_EQ(shown_row(7), whole_divider);
  EXPECT_EQ(shown_row(8), pad + u8s(u8"│") + std::string(17, ' ') + u8s(u8"│"));
  EXPECT_EQ(shown_row(9), pad + u8s(u8"└") + repeat(u8"─", 17) + u8s(u8"┘"));
}

TEST_F(DisplayTest, TextAndReversedBlanksCoverFrames) {
  gfx_frame_mode();
  frame_draw(10, 5, 20, 3, 0xFF);
  put_word(9, 5, 'X');                                 // text wins over the edge
  put_word(27, 5, ' ', 0xE5);                          // a reversed blank paints a block over it
  put_word(9, 6, ' ', 0xE1);                           // a plain blank lets it through
  EXPECT_EQ(shown_row(5), std::string(9, ' ') + "X");  // the block at column 27 is a blank
  EXPECT_EQ(pc98::render(pc98::state()).at(27, 5).style, pc98::kStyleReverse);
  EXPECT_EQ(shown_row(6), std::string(9, ' ') + u8s(u8"│") + std::string(17, ' ') + u8s(u8"│"));
}

TEST_F(DisplayTest, FramesShowOnlyIn16ColourTwentyLineMode) {
  gfx_frame_mode();
  frame_draw(10, 5, 20, 3, 0xFF);
  gfx_init();  // back to 8 colours: the fourth plane is not displayed
  EXPECT_EQ(shown_row(4), "");
}

TEST_F(DisplayTest, LineModeAndCursor) {
  EXPECT_EQ(pc98::render(pc98::state()).rows, 20);
  scr_set_crt_mode(0);
  EXPECT_EQ(pc98::render(pc98::state()).rows, 25);
  scr_set_crt_mode(1);
  scr_locate(7, 3);
  scr_cursor(0, 1);
  auto image = pc98::render(pc98::state());
  EXPECT_TRUE(image.cursor_visible);
  EXPECT_EQ(image.cursor_column, 7);
  EXPECT_EQ(image.cursor_row, 3);
  scr_cursor(0, 0);
  EXPECT_FALSE(pc98::render(pc98::state()).cursor_visible);
}

}  // namespace
