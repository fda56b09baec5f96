/*
 * Runs the confirm prompt and the drive error prompt on queued keys and reads the outcome from
 * text VRAM. Both prompts take over row 19, where the fixture has drawn the function keys. A test
 * queues either a key that answers, and checks the result, or keys that answer nothing, so that
 * KeysExhausted ends the wait with the prompt still on the screen.
 */
#include "toolkit/message.h"

#include <gtest/gtest.h>

#include <string>

#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "pc98/dos/critical_error.h"
#include "tests/support/vram.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

using test::attr_at;
using test::row_text;

namespace {

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fe = &pc98::boot_for_test();
    scr_set_crt_mode(1);
    const char* labels[10] = {"E設定  ", "T対応表", "F初期化", "C複写  ", "Mﾒﾆｭｰ  ",
                              "       ", "       ", "       ", "       ", "Q終了  "};
    ui_fkey_line(labels);
  }
  pc98::TestFrontend* fe = nullptr;
};

TEST_F(MessageTest, AnswersAndPutsTheRowBack) {
  // Copies taken once before the loop: each round must bring back the same codes and attributes.
  auto codes = pc98::state().text.code;
  auto attrs = pc98::state().text.attr;
  struct Case {
    KeyCode key;
    int answer;
  };
  for (Case c :
       {Case{key::kRet, 1}, Case{0x1559, 1}, Case{0x1579, 1}, Case{key::kEsc, 0}, Case{0x2E4E, 0}, Case{0x2E6E, 0}}) {
    // A position, and below a colour, that the prompt has to restore.
    scr_locate(7, 9);
    scr_set_attr(attr::kGreen);
    fe->push(c.key);
    EXPECT_EQ(msg_confirm("削除しますか"), c.answer);
    EXPECT_EQ(scr_column(), 7);
    EXPECT_EQ(scr_row(), 9);
    EXPECT_EQ(scr_attr(), attr::kGreen);
    EXPECT_EQ(pc98::state().text.code, codes);
    EXPECT_EQ(pc98::state().text.attr, attrs);
  }
}

TEST_F(MessageTest, OtherKeysKeepTheMessageShown) {
  fe->push({key::kSpace, key::f(1), key::key_of_char('x')});
  EXPECT_THROW(msg_confirm("ファイルがありません"), pc98::KeysExhausted);
  EXPECT_EQ(row_text(19, 0, 20), "ファイルがありません");
  EXPECT_EQ(row_text(19, 74, 6), " 了解 ");
  EXPECT_EQ(attr_at(74, 19), attr::kWhiteReverse);
  EXPECT_EQ(attr_at(0, 19), attr::kWhite);
  // Three ignored keys and still one ring: a wrong key does not ring again.
  EXPECT_EQ(fe->bells, 1);
}

TEST_F(MessageTest, DriveErrorNamesTheDriveAndRetries) {
  pc98::set_critical_error_handler(drive_error_handler);
  fe->push({key::kEsc});
  // False gives the operation up, true has it tried again.
  EXPECT_FALSE(pc98::raise_critical_error(pc98::crit::kNotReady, 1));
  fe->push({key::kRet});
  EXPECT_TRUE(pc98::raise_critical_error(pc98::crit::kWriteProtected, 0));
  fe->push({key::kSpace});
  EXPECT_THROW(drive_error_handler(pc98::crit::kNotReady, 1), pc98::KeysExhausted);
  std::string expected = "DOS フロッピーをセットして下さい ドライブ B:　<RET>再実行  <ESC>中止";
  // A two-byte character fills two cells, so the byte length is also the column count.
  EXPECT_EQ(row_text(19, 0, static_cast<int>(expected.size())), expected);
  fe->push({key::kSpace});
  EXPECT_THROW(drive_error_handler(pc98::crit::kWriteProtected, 0), pc98::KeysExhausted);
  expected = "DOS ディスク書込み禁止 ドライブ A:　<RET>再実行  <ESC>中止";
  EXPECT_EQ(row_text(19, 0, static_cast<int>(expected.size())), expected);
}

}  // namespace
