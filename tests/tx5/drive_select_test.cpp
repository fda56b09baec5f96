/*
 * Runs drive_select_screen() and its drawing helpers with keys queued beforehand, then checks the
 * return code, the shared tx5() state and what is left on the screen. The screen takes its mode,
 * the pending title and a preselected drive from tx5(), so a test sets these before the call. A
 * key list has to end with a key that leaves the screen: RET takes the drive, f･10 gives up in
 * normal mode, and ESC gives up in target mode.
 */
#include <gtest/gtest.h>

#include "pc98/dos/dos.h"
#include "tests/tx5/sk_fixture.h"
#include "toolkit/keyboard.h"
#include "tx5/shell/screens.h"
#include "tx5/shell/start_dir.h"

using sktest::row;
using test::attr_at;

namespace {

class DriveSelect : public sktest::SkFloppyTest {
 protected:
  // The start directory is recorded last, on the booted machine with drive 0 current. The tool
  // test relies on it when it expects to be back on drive 0.
  void SetUp() override {
    SkFloppyTest::SetUp();
    boot();
    tx5().current_drive = 0;
    record_start_directory();
  }
};

TEST_F(DriveSelect, OpeningTitleStaysWhileMovingAndGoesWithRet) {
  tx5().title_pending = 1;
  fe->push({key::kRight, key::kRet});
  EXPECT_EQ(drive_select_screen(kOriginNormal), kScreenRet);
  EXPECT_EQ(tx5().current_drive, 1);
  EXPECT_EQ(tx5().title_pending, 0);
  // The title was on screen at both waits, and is gone after RET.
  ASSERT_EQ(fe->screens.size(), 2u);
  // Two keys mean two waits, so two screens were noted, and each must still hold the title on row
  // 8.
  for (const auto& screen : fe->screens) EXPECT_NE(screen[8].find("Typrex Version 5.0A"), std::string::npos);
  EXPECT_EQ(row(8, 19, 48), std::string(48, ' '));
  // Drawn once: a second visit shows no title.
  fe->push(key::kEsc);  // ignored in normal mode
  fe->push(key::f(10));
  EXPECT_EQ(drive_select_screen(kOriginNormal), kScreenEsc);
  EXPECT_EQ(row(8, 19, 48), std::string(48, ' '));
}

TEST_F(DriveSelect, OpeningTitleLines) {
  tx5().title_pending = 1;
  show_opening_title();
  EXPECT_EQ(row(7, 19, 45), "  　　     電算写植入力支援システム     　　 ");
  EXPECT_EQ(row(8, 19, 45), "    Typrex Version 5.0A 《基本システム》     ");
  EXPECT_EQ(row(9, 19, 45), "       For NEC PC-9800/EPSON PC Series       ");
  EXPECT_EQ(attr_at(19, 8), attr::kWhite);
  EXPECT_EQ(tx5().title_pending, 0);
  erase_title_box();
  for (int r = 7; r <= 13; ++r) EXPECT_EQ(row(r, 19, 48), std::string(48, ' ')) << r;
}

TEST_F(DriveSelect, ToolProgramsThatCannotStartAskAndGiveUp) {
  struct Case {
    KeyCode key;
    const char* message;
  } cases[] = {{key::f(1), "プログラムの実行ができません (TXENV.EXE) <ESC> 中止"},
               {KeyCode{0x1474}, "プログラムの実行ができません (TXTBL.EXE) <ESC> 中止"},  // t
               {key::f(3), "プログラムの実行ができません (TXFORMAT.EXE) <ESC> 中止"},
               {KeyCode{0x2D43}, "プログラムの実行ができません (TXVCOPY.EXE) <ESC> 中止"},  // C
               {key::kTab, "プログラムの実行ができません (TXMENU.COM) <ESC> 中止"}};
  for (const Case& c : cases) {
    fe->rows.clear();
    // Moved off the start drive on purpose: the 0 expected below then proves that the screen
    // switched the drive itself.
    pc98::dos_set_default_drive(1);
    fe->push({c.key, key::kRet, key::kEsc});  // RET tries again, ESC gives up
    fe->push(key::f(10));
    EXPECT_EQ(drive_select_screen(kOriginNormal), kScreenEsc);
    EXPECT_TRUE(shown_message(c.message)) << c.message;
    // The tools start from the start drive, where TX.ENV lies.
    EXPECT_EQ(pc98::dos_get_default_drive(), 0);
    // The screen came back.
    EXPECT_EQ(row(19, 69, 7), "Q終了  ");
    EXPECT_EQ(row(2, 1, 17), "　　ドライブ名 : ");
  }
}

// In target mode the drive line is drawn on row 11 instead of row 2. RIGHT still moves
// current_drive to 1, and the ESC that cancels does not take that back.
TEST_F(DriveSelect, TargetModeIgnoresToolKeysAndCancelsWithEsc) {
  tx5().normal_mode = 0;
  tx5().list_height = 4;
  tx5().medium_kind = kMediumSk;
  tx5().title_pending = 1;
  fe->push({key::f(1), key::f(5), key::kHelp, KeyCode{0x1051}, key::f(10), key::kRight, key::kEsc});
  EXPECT_EQ(drive_select_screen(kOriginTarget), kScreenEsc);
  EXPECT_EQ(tx5().current_drive, 1);
  // One row is noted for each of the seven keys; a prompt opened by an ignored key would have
  // added more.
  EXPECT_EQ(fe->rows.size(), 7u);     // no prompt came in between
  EXPECT_EQ(tx5().title_pending, 1);  // no title in target mode
  EXPECT_EQ(row(0, 63, 17), "   【ＳＫモード】");
  EXPECT_EQ(row(11, 1, 17), "　　ドライブ名 : ");
}

// The header ends at column 79 in both cases. Nine wide characters make 18 bytes from column 62,
// while the DOS to SK form has a blank and eight wide characters, 17 bytes from column 63.
TEST_F(DriveSelect, DirectionHeaderOfEighteenBytesIsDrawnWhole) {
  tx5().medium_kind = kMediumDos;
  tx5().target_kind = kMediumDos;
  ui_title_bar("一覧表示", "ドライブ指定");
  // Taken before the header is drawn, to show that the wider form leaves columns 0 to 61 as they
  // were.
  const std::string before = row(0, 0, 62);
  draw_direction_header();
  EXPECT_EQ(row(0, 62, 18), "【ＤＯＳ→ＤＯＳ】");
  EXPECT_EQ(row(0, 0, 62), before);
  EXPECT_EQ(attr_at(3, 2), attr::kYellow);
  EXPECT_EQ(attr_at(3, 11), attr::kYellow);
  tx5().target_kind = kMediumSk;
  draw_direction_header();
  EXPECT_EQ(row(0, 63, 17), " 【ＤＯＳ→ＳＫ】");
  EXPECT_EQ(attr_at(3, 11), attr::kGreen);
}

TEST_F(DriveSelect, MediumSetterFollowsTheMode) {
  set_medium_kind(kMediumSk);
  EXPECT_EQ(tx5().medium_kind, kMediumSk);
  EXPECT_EQ(tx5().target_kind, kMediumNone);
  tx5().normal_mode = 0;
  set_medium_kind(kMediumDos);
  EXPECT_EQ(tx5().medium_kind, kMediumSk);
  EXPECT_EQ(tx5().target_kind, kMediumDos);
}

TEST_F(DriveSelect, PreselectedDriveInRangeTakesNoKeyAndShowsNoTitle) {
  tx5().preselected_drive = 'B';
  tx5().title_pending = 1;
  EXPECT_EQ(drive_select_screen(kOriginNormal), kScreenRet);
  EXPECT_EQ(tx5().current_drive, 1);
  EXPECT_EQ(row(8, 19, 48), std::string(48, ' '));
  EXPECT_EQ(attr_at(17 + 4, 2), attr::kWhiteReverse);
  // Out of range: the keys decide.
  tx5().preselected_drive = 'Z';
  // RET alone ends on drive 0, although the call before had left current_drive at 1.
  fe->push(key::kRet);
  EXPECT_EQ(drive_select_screen(kOriginNormal), kScreenRet);
  EXPECT_EQ(tx5().current_drive, 0);
}

}  // namespace
