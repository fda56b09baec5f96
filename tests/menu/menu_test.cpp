#include "menu/menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "tests/support/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/env.h"
#include "toolkit/keyboard.h"
#include "toolkit/line_edit.h"
#include "toolkit/screen.h"

using test::row_text;

namespace {

namespace fs = std::filesystem;

constexpr KeyCode kKeyD = 0x2064;  // d
constexpr KeyCode kKeyA = 0x1D61;  // a
constexpr KeyCode kKeyQ = 0x1071;  // q

// TXMENU.DAT lies in env_dir, which is "A:\TX5\" until TX.ENV is looked for.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp.path();
    fs::create_directories(dir / "TX5");
    ASSERT_TRUE(test::use_drives("A=" + dir.string()));
    fe = &test::boot_tools();
    edit_line() = EditLine{};
    menu_state() = MenuState{};
  }
  void write_dat(const std::string& text) { test::write_file(dir / "TX5" / "TXMENU.DAT", text); }
  std::string read_dat() { return test::read_file(dir / "TX5" / "TXMENU.DAT"); }
  test::TempDir temp{"txmenu"};
  fs::path dir;
  pc98::TestFrontend* fe = nullptr;
};

TEST_F(MenuTest, FirstLineZeroIsAnEmptyMenuWithoutMessage) {
  write_dat("0\r\nignored\r\n");
  ASSERT_EQ(menu_load(), 1);  // a message would wait for a key and throw
  for (const MenuSlot& s : menu_state().slots) EXPECT_EQ(s.title[0], 0);
  EXPECT_EQ(menu_state().slots[99].number, 100);
}

TEST_F(MenuTest, LongLinesAreCutOnCharacterBoundariesWithoutShiftingLaterGroups) {
  // 33 ASCII bytes then a kanji: the kanji would end at byte 35, so 33 are kept.
  std::string title = std::string(33, 'T') + "漢字";
  std::string command = std::string(49, 'c') + "漢" + std::string(20, 'x');
  write_dat("3\r\n" + title + "\r\n" + command + "\r\n7\nSecond\nrun.bat\n");
  ASSERT_EQ(menu_load(), 1);
  EXPECT_EQ(std::string(menu_state().slots[2].title.data()), std::string(33, 'T'));
  EXPECT_EQ(std::string(menu_state().slots[2].command.data()), std::string(49, 'c'));
  EXPECT_EQ(std::string(menu_state().slots[6].title.data()), "Second");
  EXPECT_EQ(std::string(menu_state().slots[6].command.data()), "run.bat");
}

// A title longer than its cell's 31 bytes ends in the continued mark, cut
// on a character; one of exactly 31 bytes is shown whole.
TEST_F(MenuTest, ATitleWiderThanItsCellIsCutAndMarked) {
  write_dat("1\r\n" + std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567") + "\nx\n3\n" + std::string(29, 'K') +
            "漢字\nx\n5\n" + std::string(31, 'F') + "\nx\n");
  ASSERT_EQ(menu_load(), 1);
  menu_draw_screen();
  EXPECT_EQ(row_text(4, 3, 35), "  1･ABCDEFGHIJKLMNOPQRSTUVWXYZ0123>");
  EXPECT_EQ(row_text(6, 3, 35), "  3･" + std::string(29, 'K') + " >");
  EXPECT_EQ(row_text(8, 3, 35), "  5･" + std::string(31, 'F'));
  EXPECT_EQ(test::attr_at(3, 4), attr::kWhiteReverse);  // the cursor
  EXPECT_EQ(test::attr_at(41, 4), attr::kWhite);
  EXPECT_EQ(row_text(4, 41, 35), "  2･" + std::string(31, ' '));
}

TEST_F(MenuTest, MissingGroupLinesAreAFormatError) {
  write_dat("3\r\nTitle only\r\n");
  fe->push({key::kRet, key::kRet});  // the format message, then the load message
  EXPECT_EQ(menu_load(), 0);
  EXPECT_TRUE(fe->keys.empty());
  // No file at all is a fresh installation: an empty menu, and nothing said.
  fs::remove(dir / "TX5" / "TXMENU.DAT");
  menu_state().slots[2].title[0] = 'X';
  EXPECT_EQ(menu_load(), 1);
  EXPECT_EQ(menu_state().slots[2].title[0], '\0');
  EXPECT_TRUE(fe->keys.empty());
}

TEST_F(MenuTest, CursorStopsAtTheLastSlots) {
  write_dat("");
  ASSERT_EQ(menu_load(), 1);
  menu_draw_screen();
  MenuState& m = menu_state();
  m.top = 86;
  m.cur = 99;
  fe->push({key::kRight, key::kDown, kKeyQ});
  EXPECT_EQ(menu_loop(), 0);
  EXPECT_EQ(m.cur, 99);
  m.cur = 98;
  fe->push({key::kDown, kKeyQ});
  EXPECT_EQ(menu_loop(), 0);
  EXPECT_EQ(m.cur, 98);
  // Walking down from the top scrolls the view a row at a time.
  m.cur = 0;
  m.top = 0;
  for (int i = 0; i < 7; ++i) fe->push(key::kDown);
  fe->push(key::kTab);
  EXPECT_EQ(menu_loop(), -1);
  EXPECT_EQ(m.cur, 14);
  EXPECT_EQ(m.top, 2);
  EXPECT_EQ(row_text(16, 3, 4), " 15･");
}

TEST_F(MenuTest, RollUpAndDownMoveViewAndCursor) {
  write_dat("");
  ASSERT_EQ(menu_load(), 1);
  menu_draw_screen();
  MenuState& m = menu_state();
  m.cur = 3;
  fe->push({key::kRollUp, key::kRollUp, key::kRollDown, kKeyQ});
  menu_loop();
  EXPECT_EQ(m.top, 2);
  EXPECT_EQ(m.cur, 5);
  m.top = 86;
  m.cur = 98;
  fe->push({key::kRollUp, kKeyQ});  // no further row
  menu_loop();
  EXPECT_EQ(m.top, 86);
}

TEST_F(MenuTest, DeleteThenQuitLeavesTheFileWithoutThatSlot) {
  write_dat("3\r\nEditor\r\nmifes\r\n5\r\nShell\r\ncommand\r\n");
  ASSERT_EQ(menu_load(), 1);
  menu_draw_screen();
  menu_state().cur = 2;
  fe->push({kKeyD, key::kRet, kKeyQ});
  EXPECT_EQ(menu_loop(), 0);
  EXPECT_EQ(read_dat(), "5\r\nShell\r\ncommand\r\n");
  EXPECT_TRUE(menu_state().changed);
  // An unused slot answers with the message (a beep and a key).
  int bells = fe->bells;
  fe->push({kKeyD, key::kRet, kKeyQ});
  EXPECT_EQ(menu_loop(), 0);
  EXPECT_EQ(fe->bells, bells + 1);
}

TEST_F(MenuTest, EnteringASlotSavesItWithCrLf) {
  write_dat("");
  ASSERT_EQ(menu_load(), 1);
  menu_draw_screen();
  menu_state().cur = 10;
  fe->push(kKeyA);
  fe->type("Mail");
  fe->push(key::kDown);
  fe->type("mail.exe -x");
  fe->push({key::kRet, kKeyQ});
  EXPECT_EQ(menu_loop(), 0);
  EXPECT_EQ(read_dat(), "11\r\nMail\r\nmail.exe -x\r\n");
}

TEST_F(MenuTest, FailedSaveKeepsTheOldFileAndSaysSo) {
  write_dat("3\r\nEditor\r\nmifes\r\n");
  ASSERT_EQ(menu_load(), 1);
  fs::create_directory(dir / "TX5" / "TXMENU.$$$");  // the temporary file cannot be made
  menu_state().slots[2].title.fill(0);
  fe->push(key::kRet);
  EXPECT_EQ(menu_save(), 0);
  EXPECT_TRUE(fe->keys.empty());
  EXPECT_EQ(read_dat(), "3\r\nEditor\r\nmifes\r\n");
}

}  // namespace
