#include "tx5/shell/dispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "tests/support/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "tx5/shell/screens.h"

using test::attr_at;
using test::row_text;

namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp.path();
    ASSERT_TRUE(test::use_drives("A=" + dir.string() + " B=" + dir.string() + " C=fd: D=" + dir.string()));
    fe = &pc98::boot_for_test();
    tx5() = Tx5State{};
    ui_set_product(kProductBasic);
    scr_set_crt_mode(1);
    gfx_frame_mode();
  }
  test::TempDir temp{"tx5-dispatch"};
  std::filesystem::path dir;
  pc98::TestFrontend* fe = nullptr;
};

TEST_F(DispatcherTest, DriveSelectionShowsItsRowsAndQuitsOnF10OrQ) {
  for (KeyCode quit : {key::f(10), KeyCode{0x1051}, KeyCode{0x1071}}) {
    fe->push(quit);
    EXPECT_EQ(screen_dispatcher(kOriginNormal), kScreenEsc);
    EXPECT_EQ(row_text(0, 0, 22), " 一覧表示 ドライブ指定");
    EXPECT_EQ(row_text(0, 65, 15), "Typrex Ver 5.0 ");
    EXPECT_EQ(row_text(19, 69, 7), "Q終了  ");
    EXPECT_EQ(row_text(2, 18, 14), "A:  B:  C:  D:");
    EXPECT_EQ(row_text(2, 32, 4), "    ");
  }
}

TEST_F(DispatcherTest, CursorWrapsAroundTheDriveLine) {
  fe->push({key::kLeft});  // A: -> D:
  fe->push(key::f(10));
  screen_dispatcher(kOriginNormal);
  EXPECT_EQ(tx5().current_drive, 3);
  fe->push({key::kRight, key::kSpace});  // D: -> A: -> B:
  fe->push(key::f(10));
  screen_dispatcher(kOriginNormal);
  EXPECT_EQ(tx5().current_drive, 1);
  EXPECT_EQ(attr_at(17 + 4, 2), attr::kCyan);  // the mark is taken off on leaving
}

TEST_F(DispatcherTest, TakingADriveComesBackToTheDriveSelection) {
  // A DOS drive: no SK floppy, the DOS side hands back 27, the drive
  // selection shows again with the cursor on the drive taken.
  fe->push({key::kRight, key::kRet, key::kEsc, key::f(10)});  // ESC leaves the tree
  EXPECT_EQ(screen_dispatcher(kOriginNormal), kScreenEsc);
  EXPECT_EQ(tx5().current_drive, 1);
}

TEST_F(DispatcherTest, AnEmptyFloppyDriveAsksUntilGivenUp) {
  fe->push({key::kRight, key::kRight, key::kRet});  // C: has no medium
  fe->push({key::kRet});                            // try again
  fe->push({key::kEsc});                            // give up: back to the selection
  fe->push(key::f(10));
  EXPECT_EQ(screen_dispatcher(kOriginNormal), kScreenEsc);
  EXPECT_EQ(fe->bells, 2);
}

TEST_F(DispatcherTest, AFloppyNeverFormattedIsSaidOnceAndTheSelectionComesBack) {
  const std::string image = (dir / "NEW.IMG").string();
  ASSERT_TRUE(test::use_drives("A=" + dir.string() + " B=" + dir.string() + " C=fd:" + image));
  auto owned = std::make_unique<test::RecordingFrontend>();
  test::RecordingFrontend* messages = owned.get();
  pc98::machine().set_frontend(std::move(owned));
  messages->push({key::kRight, key::kRight, key::kRet});  // C:
  messages->push(key::kRet);                              // the one message
  messages->push(key::f(10));                             // the drive selection again
  EXPECT_EQ(screen_dispatcher(kOriginNormal), kScreenEsc);
  ASSERT_EQ(messages->rows.size(), 5u);  // one wait a key
  EXPECT_EQ(messages->rows[3].rfind("フロッピーがフォーマットされていません. TXFORMAT", 0), 0u) << messages->rows[3];
  EXPECT_EQ(messages->bells, 1);
  EXPECT_FALSE(std::filesystem::exists(image));
}

TEST_F(DispatcherTest, AMissingDirectoryIsADriveNotReadyUntilItExists) {
  const auto missing = dir / "later";
  ASSERT_TRUE(test::use_drives("A=" + dir.string() + " B=" + missing.string()));
  fe = &pc98::boot_for_test();
  ui_set_product(kProductBasic);
  scr_set_crt_mode(1);
  fe->push({key::kRight, key::kRet});  // B: is not there yet: the prompt
  EXPECT_THROW(screen_dispatcher(kOriginNormal), pc98::KeysExhausted);
  std::string prompt = "ドライブの準備ができていません  <ESC>中止 <RET>再試行";
  EXPECT_EQ(row_text(19, 0, static_cast<int>(prompt.size())), prompt);

  tx5() = Tx5State{};
  const int bells = fe->bells;
  fe->push({key::kRight, key::kRet});
  fe->push(key::kRet);  // still missing: asked again
  EXPECT_THROW(screen_dispatcher(kOriginNormal), pc98::KeysExhausted);
  EXPECT_EQ(fe->bells, bells + 2);
  std::filesystem::create_directories(missing);
  fe->push(key::kRet);  // now it is there: the DOS side opens
  fe->push({key::kEsc, key::f(10)});
  EXPECT_EQ(screen_dispatcher(kOriginNormal), kScreenEsc);
  EXPECT_EQ(tx5().current_drive, 1);
}

TEST_F(DispatcherTest, PreselectedDriveIsTakenWithoutAKeyOnce) {
  tx5().preselected_drive = 'B';
  fe->push({key::kEsc, key::f(10)});  // ESC on the directly entered (empty) list
  EXPECT_EQ(screen_dispatcher(kOriginNormal), kScreenEsc);
  EXPECT_EQ(tx5().current_drive, 1);
  EXPECT_EQ(tx5().preselected_drive, 0);
  EXPECT_EQ(tx5().direct_entry, 0);  // consumed by the DOS side
}

TEST_F(DispatcherTest, ExtensionSortBecomesNameSortOnTheFirstVisit) {
  tx5().sort_order = 4;
  fe->push({key::kRet, key::kEsc, key::f(10)});
  screen_dispatcher(kOriginNormal);
  EXPECT_EQ(tx5().sort_order, 2);
}

}  // namespace
