/*
 * Opens the help pages over a prepared screen and checks what they draw, which keys close them and
 * that closing restores the text, its attributes and the graphics plane with the frame. Keys are
 * queued before a page is called. A page that finds the queue empty throws KeysExhausted and stays
 * on the screen, which is how its contents are read.
 */
#include "toolkit/help.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "tests/support/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

using test::attr_at;
using test::row_text;

namespace {

class HelpTest : public ::testing::Test {
 protected:
  // Title, key labels, status line and a reversed entry fill different parts of the screen, since
  // a page that restored nothing would go unnoticed over blank rows.
  void SetUp() override {
    fe = &test::boot_tools();
    ui_title_bar("ドライブ選択", nullptr);
    const char* labels[10] = {"E設定  ", "T対応表", "F初期化", "C複写  ", "Mﾒﾆｭｰ  ",
                              "       ", "       ", "       ", "       ", "Q終了  "};
    ui_fkey_line(labels);
    ui_status_line("A: B: C:", "空き 1024K");
    scr_set_attr(attr::kWhiteReverse);
    scr_locate(4, 6);
    scr_puts("MANU0001-01 ｶｰｿﾙ");
  }
  pc98::TestFrontend* fe = nullptr;
};

using Page = void (*)();

TEST_F(HelpTest, ClosingLeavesTheScreenExactlyAsBefore) {
  const auto& s = pc98::state();
  auto codes = s.text.code;
  auto attrs = s.text.attr;
  auto fourth = s.graphics.plane[0][pc98::kPlaneFourth];
  // The last two endings put other keys before the closing one. The page must read and ignore
  // them; if it closed early, keys would be left in the queue and the empty check would fail.
  const std::vector<std::vector<KeyCode>> endings = {
      {key::kEsc},
      {key::kRet},
      {key::kUp, key::kUp, key::kDown, key::kUp, key::kRet},
      {key::f(3), key::key_of_char('q'), key::kSpace, key::kLeft, key::kHelp, key::kEsc},
  };
  for (Page page : {help_drive_select, help_dir_tree, help_dos_list, help_sk_list}) {
    for (const auto& keys : endings) {
      fe->keys.assign(keys.begin(), keys.end());
      // The SK list's first page leads on RET to its second.
      if (page == help_sk_list && keys.back() == key::kRet) fe->push(key::kEsc);
      page();
      EXPECT_TRUE(fe->keys.empty());
      EXPECT_EQ(s.text.code, codes);
      EXPECT_EQ(s.text.attr, attrs);
      EXPECT_EQ(s.graphics.plane[0][pc98::kPlaneFourth], fourth);
    }
  }
}

TEST_F(HelpTest, SkListHelpLeadsToTheKeysOfItsInputFields) {
  fe->push(key::kEsc);  // the first page alone
  help_sk_list();
  EXPECT_TRUE(fe->keys.empty());
  fe->push(key::kRet);
  EXPECT_THROW(help_sk_list(), pc98::KeysExhausted);  // waits in the second page
  // rfind with position 0 can match at the start of the row and nowhere else, so this is a prefix
  // test.
  const auto starts = [](int row, const std::string& text) { return row_text(row).rfind(text, 0) == 0; };
  EXPECT_TRUE(starts(3, "    →←　：カーソルの移動　            DEL：カーソル位置の１文字削除"));
  EXPECT_TRUE(starts(5, "    CTRL+Y：１行削除  CTRL+R：初期値の復活  TAB：行末へカーソルを移動"));
  EXPECT_TRUE(starts(6, "    INS   ：挿入／上書きモード切換え"));
  EXPECT_EQ(row_text(17, 1, 68), " リターンを押すとオンラインヘルプが終了します                       ");
}

TEST_F(HelpTest, PageCoversTheWorkAreaAndWaitsInTheClosingLine) {
  EXPECT_THROW(help_dir_tree(), pc98::KeysExhausted);
  EXPECT_EQ(row_text(0, 1, 12), "ドライブ選択");  // title row kept
  // The frame is drawn in the graphics plane, so the text rows it crosses still read as blanks.
  EXPECT_EQ(row_text(1), std::string(80, ' '));
  EXPECT_EQ(row_text(2, 0, 38), "  ↓ ↑           ：カーソルを移動する");
  EXPECT_EQ(attr_at(2, 2), attr::kCyan);
  EXPECT_EQ(row_text(16, 0, 36), "    INS   ：挿入／上書きモード切換え");
  EXPECT_EQ(row_text(17, 1, 68), " リターンを押すとオンラインヘルプが終了します                       ");
  EXPECT_EQ(row_text(18), std::string(80, ' '));
  EXPECT_EQ(row_text(19), std::string(80, ' '));  // no key labels
  // the frame runs from column 0 to column 79
  const auto& fourth = pc98::state().graphics.plane[0][pc98::kPlaneFourth];
  auto glyph_at = [&](int column, int half_row) { return fourth[static_cast<size_t>(half_row * 800 + column + 80)]; };
  EXPECT_EQ(glyph_at(0, 3), 0xFF);    // top-left corner, second raster line
  EXPECT_EQ(glyph_at(79, 3), 0xFF);   // top-right corner
  EXPECT_EQ(glyph_at(0, 20), 0x98);   // left edge
  EXPECT_EQ(glyph_at(79, 20), 0x19);  // right edge
}

TEST_F(HelpTest, DriveSelectionPageHasTheNoticeAndEmptyLines) {
  EXPECT_THROW(help_drive_select(), pc98::KeysExhausted);
  EXPECT_EQ(row_text(10, 1, 14), "起動オプション");
  // Just the presence of text is checked here, not its wording.
  EXPECT_NE(row_text(13, 1, 4), "    ");  // the notice line
  EXPECT_EQ(row_text(14, 1, 2), "~ ");
  EXPECT_EQ(row_text(16, 1, 2), "~ ");
}

}  // namespace
