/*
 * Checks the text and graphics output of the screen layer by reading the VRAM state back. The
 * fixture boots the machine in the 20-line mode and clears the page in cyan, so a cell nobody has
 * written holds code 0 and a test can tell it from a written blank, 20h. Most tests set a position
 * and an attribute first, since scr_puts takes both from the current state. Later tests cover
 * saved rows and pages, window frames, the palette, the fixed screen rows and the bell.
 */
#include "toolkit/screen.h"

#include <gtest/gtest.h>

#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "tests/support/vram.h"
#include "toolkit/strutil.h"

using test::attr_at;
using test::code_at;
using test::row_text;

namespace {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc98::boot_for_test();
    scr_set_crt_mode(1);
    scr_set_attr(attr::kCyan);
    scr_clear();
  }
};

TEST_F(ScreenTest, KanjiFillsTwoCellsWithTheJisWords) {
  scr_locate(10, 3);
  scr_set_attr(attr::kWhite);
  scr_puts("亜A");  // 亜 = JIS 3021
  // The low byte is the JIS row less 20h, the high byte the JIS column: 3021h gives 10h and 21h,
  // so 2110h. The right half repeats the word with 80h added to the low byte.
  EXPECT_EQ(code_at(10, 3), 0x2110);
  EXPECT_EQ(code_at(11, 3), 0x2190);
  EXPECT_EQ(code_at(12, 3), 'A');
  EXPECT_EQ(attr_at(10, 3), attr::kWhite);
  EXPECT_EQ(attr_at(11, 3), attr::kWhite);
  EXPECT_EQ(row_text(3, 10, 3), "亜A");
}

TEST_F(ScreenTest, JisRows29To2BTakeOneColumn) {
  scr_locate(0, 0);
  scr_puts("\x85\x9FZ");  // JIS 2A21h, a character of row 2Ah
  EXPECT_EQ(code_at(0, 0) & 0xFF, 0x2A - 0x20);
  // Z in column 1 shows that the two bytes before it took a single cell.
  EXPECT_EQ(code_at(1, 0), 'Z');
}

TEST_F(ScreenTest, LoneLeadByteWritesNothingAndStops) {
  scr_locate(0, 1);
  scr_puts("AB\x88");
  EXPECT_EQ(code_at(1, 1), 'B');
  // Still 0 from the clear: neither a blank nor half a character was written for the lone byte.
  EXPECT_EQ(code_at(2, 1), 0);
}

TEST_F(ScreenTest, RuledLinePairs) {
  scr_locate(0, 2);
  scr_set_attr(attr::kWhite);
  // ESC and one code byte fill two cells: 93h becomes 93h with the vertical line attribute, then
  // 95h; 97h becomes 97h, then a blank.
  scr_puts("\x1B\x93\x1B\x97");
  EXPECT_EQ(code_at(0, 2), 0x93);
  EXPECT_EQ(attr_at(0, 2), attr::kWhite | attr::kVerticalLine);
  EXPECT_EQ(code_at(1, 2), 0x95);
  EXPECT_EQ(attr_at(1, 2), attr::kWhite);
  EXPECT_EQ(code_at(2, 2), 0x97);
  EXPECT_EQ(attr_at(2, 2), attr::kWhite);
  EXPECT_EQ(code_at(3, 2), 0x20);
}

TEST_F(ScreenTest, WritingDoesNotMoveThePosition) {
  scr_locate(5, 5);
  scr_puts("XXXX");
  // Starts at column 5 again, so it replaces the first two of the four X and leaves the others.
  scr_puts("ab");
  EXPECT_EQ(row_text(5, 5, 4), "abXX");
}

TEST_F(ScreenTest, TextRunsOnIntoTheNextRowButStopsAtTheLastCell) {
  scr_locate(78, 4);
  scr_puts("abcd");
  EXPECT_EQ(row_text(4, 78, 2), "ab");
  EXPECT_EQ(row_text(5, 0, 2), "cd");
  auto before = pc98::state().text.code;
  scr_locate(78, 19);
  scr_puts("xy亜z");  // 亜 would straddle the end of the screen
  EXPECT_EQ(row_text(19, 78, 2), "xy");
  // 20 rows of 80 cells make 1600; the cells behind them are not on the page and must keep their
  // codes.
  for (size_t cell = 1600; cell < before.size(); ++cell) EXPECT_EQ(pc98::state().text.code[cell], before[cell]);
}

TEST_F(ScreenTest, ClearAndBlanksAndAttributeFill) {
  scr_set_attr(attr::kYellow);
  scr_clear();
  EXPECT_EQ(code_at(79, 19), 0);
  EXPECT_EQ(attr_at(79, 19), attr::kYellow);
  scr_locate(0, 0);
  scr_blanks(200);                  // at most 94
  // Row 0 takes 80 of the blanks, which leaves 14 for columns 0 to 13 of row 1.
  EXPECT_EQ(code_at(13, 1), 0x20);  // the 94th blank
  EXPECT_EQ(code_at(14, 1), 0);
  scr_fill_attr(3, 2, 4, attr::kCyanReverse);
  // Four cells from column 3 end at column 6; column 7 keeps the colour of the clear.
  EXPECT_EQ(attr_at(6, 2), attr::kCyanReverse);
  EXPECT_EQ(attr_at(7, 2), attr::kYellow);
}

TEST(SjisJis, TheScreenLayersOwnRules) {
  EXPECT_EQ(jis_to_sjis(0x2121), 0x8140);
  EXPECT_EQ(sjis_to_jis(0x889F), 0x3021);
  EXPECT_EQ(sjis_to_jis(0x8041), 0x8041);  // lead 80h: no pair
  // The VRAM writer's lead bytes run to FFh, the text routines' to FCh.
  for (int b : {0x81, 0x9F, 0xE0, 0xFC, 0xFD, 0xFF}) EXPECT_TRUE(is_sjis_lead(static_cast<uint8_t>(b))) << b;
  for (int b : {0x80, 0xA0, 0xDF}) EXPECT_FALSE(is_sjis_lead(static_cast<uint8_t>(b))) << b;
  EXPECT_TRUE(sjis_lead(0xFC));
  EXPECT_FALSE(sjis_lead(0xFD));
}

TEST_F(ScreenTest, RowAndPageSaves) {
  scr_locate(0, 19);
  scr_puts("function keys");
  scr_save_row(19);
  scr_locate(0, 19);
  scr_puts("message......");
  scr_restore_row(19);
  EXPECT_EQ(row_text(19, 0, 13), "function keys");

  // The page is cleared between each save and its restore, so the text can only come back from the
  // saved copy.
  scr_save_page();
  scr_clear();
  scr_restore_page();
  EXPECT_EQ(row_text(19, 0, 13), "function keys");

  EXPECT_EQ(scr_save_heap(), 1);
  scr_clear();
  EXPECT_EQ(scr_restore_heap(), 1);
  EXPECT_EQ(row_text(19, 0, 13), "function keys");
}

TEST_F(ScreenTest, LineCountFollowsTheCrtMode) {
  scr_set_crt_mode(1);
  EXPECT_EQ(scr_line_count(), 20);
  scr_set_crt_mode(0);
  EXPECT_EQ(scr_line_count(), 25);
}

TEST_F(ScreenTest, FrameDrawnAndErasedLeavesThePlaneAsBefore) {
  gfx_frame_mode();
  // A reference to the live plane, so it shows later drawing, while before is a copy.
  auto& plane = pc98::state().graphics.plane[0][pc98::kPlaneFourth];
  auto before = plane;
  frame_draw(19, 7, 48, 7, 0xFF);
  EXPECT_NE(plane, before);
  // Top-left corner glyph in the lower half of row 6, column 18.
  EXPECT_EQ(plane[13 * 800 + 18 + 1 * 80], 0xFF);
  EXPECT_EQ(plane[13 * 800 + 18 + 3 * 80], 0x9F);
  // Drawing the same frame with 0 erases it; the whole plane is compared, so one stray byte fails.
  frame_draw(19, 7, 48, 7, 0);
  EXPECT_EQ(plane, before);
  frame_draw_header(1, 2, 81, 26, 0xFF);
  frame_vbar(40, 4, 26, 0xFF);  // from the header's divider to its bottom edge
  frame_vbar(40, 4, 26, 0);
  frame_draw_header(1, 2, 81, 26, 0);
  EXPECT_EQ(plane, before);
}

TEST_F(ScreenTest, FrameModeSetsTheWindowPalette) {
  gfx_frame_mode();
  const auto& g = pc98::state().graphics;
  EXPECT_EQ(g.colour_mode16, 1);
  EXPECT_EQ(g.palette[0], 0x000);
  EXPECT_EQ(g.palette[8], 0xF0F);
  gfx_set_palette(0x0FF0, 0);
  EXPECT_EQ(g.palette[15], 0xFF0);
}

TEST_F(ScreenTest, TitleBarBlinksOnlyWhileSearching) {
  ui_set_product(kProductBasic);
  ui_title_bar("一覧表示", "探索中");
  EXPECT_EQ(row_text(0, 0, 10), " 一覧表示 ");
  EXPECT_EQ(attr_at(0, 0), attr::kCyanReverse);
  // The second text begins at column 10, right after the ten cells of the title.
  EXPECT_EQ(attr_at(10, 0), attr::kWhiteReverseBlink);
  EXPECT_EQ(row_text(0, 65, 15), "Typrex Ver 5.0 ");
  EXPECT_EQ(attr_at(79, 0), attr::kWhiteReverse);
  ui_title_bar("一覧表示", "ドライブ指定");
  // The bar is drawn over the blinking one, so the blink has to be taken off again.
  EXPECT_EQ(attr_at(10, 0), attr::kWhiteReverse);
}

TEST_F(ScreenTest, FunctionKeyRowLayout) {
  const char* labels[10] = {"E設定  ", "T対応表", "F初期化", "C複写  ", "Mﾒﾆｭｰ  ",
                            "       ", "       ", "       ", "       ", "Q終了  "};
  ui_fkey_line(labels);
  EXPECT_EQ(row_text(19, 3, 7), "E設定  ");
  EXPECT_EQ(row_text(19, 69, 7), "Q終了  ");
  EXPECT_EQ(attr_at(3, 19), attr::kWhite);
  // The label's first cell, column 3, stays white; its other six, columns 4 to 9, are reversed,
  // and column 10 is the gap before the next label.
  EXPECT_EQ(attr_at(4, 19), attr::kCyanReverse);
  EXPECT_EQ(attr_at(9, 19), attr::kCyanReverse);
  EXPECT_EQ(attr_at(10, 19), attr::kWhite);
  EXPECT_EQ(scr_attr(), attr::kWhite);
}

TEST_F(ScreenTest, StatusRowRightTextIsRightAligned) {
  ui_status_line("left", "right");
  EXPECT_EQ(row_text(18, 0, 4), "left");
  // Five characters ending in column 79 start at 80 - 5 = 75.
  EXPECT_EQ(row_text(18, 75, 5), "right");
  EXPECT_EQ(attr_at(75, 18), attr::kCyan);
  EXPECT_EQ(attr_at(0, 18), attr::kWhite);
}

TEST_F(ScreenTest, BeepRingsTheBell) {
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  // Compared as a difference, so rings during the set-up would not matter.
  int before = fe.bells;
  snd_beep();
  EXPECT_EQ(fe.bells, before + 1);
}

}  // namespace
