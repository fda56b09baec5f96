/*
 * Checks reading, showing, editing and saving the 188-byte attribute table inside TXCOLOR.COM,
 * using a made-up file in a temporary drive A. A typical test writes that file, calls colset_read,
 * colset_draw and then colset_loop, and looks at the text screen, the shared ColsetState or the
 * file. Keys are queued on the test front end before colset_loop runs, because the loop takes its
 * input from there. The loop does not save: it answers 0 for quit and -1 for save, and
 * colset_write is called separately.
 */
#include "colset/colour_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "tests/support/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

using test::attr_at;
using test::row_text;

namespace {

namespace fs = std::filesystem;

constexpr KeyCode kKeyA = 0x1D61;
constexpr KeyCode kKeyQ = 0x1071;

// A stand-in TXCOLOR.COM: code bytes, the signature at 38, the table at 46
// and more code after it.
std::vector<uint8_t> stand_in(size_t size = 300) {
  std::vector<uint8_t> b(size);
  // A varying filler (3, 10, 17, ...) makes a shifted or overwritten byte outside the table show
  // up in a comparison.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  std::memcpy(b.data() + 38, "tbltopid", 8);
  // The table covers bytes 46 to 233. The second condition cuts it off in a shorter file: with
  // size 233 just 187 bytes are cleared.
  for (size_t i = 0; i < 188 && 46 + i < size; ++i) b[46 + i] = 0;
  if (size > 46 + 3) b[46 + 3] = 0xA7;  // cyan, reverse and blink bits
  return b;
}

class ColsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp.path();
    ASSERT_TRUE(test::use_drives("A=" + dir.string()));
    fe = &test::boot_tools();
    // The state outlives a single test, so cursor, view and table are reset here.
    colset_state() = ColsetState{};
  }
  void write(const std::vector<uint8_t>& b) { test::write_bytes(dir / "TXCOLOR.COM", b); }
  std::vector<uint8_t> read() { return test::read_bytes(dir / "TXCOLOR.COM"); }
  test::TempDir temp{"txcolset"};
  fs::path dir;
  pc98::TestFrontend* fe = nullptr;
};

TEST_F(ColsetTest, WrongVersionOrShortFileIsRefused) {
  EXPECT_EQ(colset_read(), kColsetMissing);
  // Flipping 0x20 changes just the letter case, so the signature has to match exactly. A refused
  // file must also stay as it was.
  for (size_t at = 38; at < 44; ++at) {
    auto b = stand_in();
    b[at] ^= 0x20;
    write(b);
    EXPECT_EQ(colset_read(), kColsetWrongVersion) << at;
    EXPECT_EQ(read(), b);
  }
  // 46 + 188 = 234 is the smallest size that holds the whole table; one byte less is refused.
  write(stand_in(233));
  EXPECT_EQ(colset_read(), kColsetWrongVersion);
  write(stand_in(234));
  EXPECT_EQ(colset_read(), kColsetOk);
}

TEST_F(ColsetTest, StoredBytes) {
  EXPECT_EQ(colset_byte(0, 2), 0);      // "変更なし" with any style
  // Colour 5 gives 0xA0 in the top three bits, 0x01 is set, and blink adds 0x02. Reverse adds 0x04
  // and underline 0x08.
  EXPECT_EQ(colset_byte(5, 2), 0xA3);   // cyan, blink
  EXPECT_EQ(colset_byte(7, 3), 0xE9);   // white, underline
  EXPECT_EQ(colset_byte(2, 1), 0x45);   // red, reverse
  EXPECT_EQ(colset_style_of(0xA7), 1);  // reverse wins over blink
  EXPECT_EQ(colset_jis(0), 0x7621);
  // A row has 94 codes, 21 to 7E, so entry 94 moves on to row 77.
  EXPECT_EQ(colset_jis(93), 0x767E);
  EXPECT_EQ(colset_jis(94), 0x7721);
  EXPECT_EQ(colset_jis(187), 0x777E);
}

TEST_F(ColsetTest, GridShowsCodeCharacterAndDescription) {
  write(stand_in());
  ASSERT_EQ(colset_read(), kColsetOk);
  colset_draw();
  // Cells are 20 columns wide, four to a row, so entry 3 starts at column 61. Its code is 7621 + 3
  // = 7624.
  EXPECT_EQ(row_text(2, 61, 18).substr(0, 5), "7624 ");
  EXPECT_EQ(row_text(2, 61 + 8, 10), "水・反転  ");
  EXPECT_EQ(attr_at(66, 2), 0xA7);  // the character in its own attribute
  EXPECT_EQ(row_text(2, 1 + 8, 8), "変更なし");
  EXPECT_EQ(attr_at(66 - 20, 2), attr::kWhite);
}

TEST_F(ColsetTest, EditingStoresTheChosenColourAndStyle) {
  write(stand_in());
  ASSERT_EQ(colset_read(), kColsetOk);
  colset_draw();
  // Entry 0: colour 0 -> 5 (水), down, style 0 -> 2 (点滅), RET.
  fe->push({key::kRet, key::kRight, key::kRight, key::kRight, key::kRight, key::kRight, key::kDown, key::kRight,
            key::kRight, key::kRet});
  // Entry 3 (0xA7): shown as reverse; colour back to 変更なし stores 0.
  fe->push({key::kRight, key::kRight, key::kRight, key::kRet});
  // Five steps left bring colour 5 to 0. The style still stands at reverse, but colour 0 stores 0
  // with any style.
  fe->push({key::kLeft, key::kLeft, key::kLeft, key::kLeft, key::kLeft, key::kRet});
  // Entry 2: ESC in the form keeps it.
  fe->push({key::kLeft, key::kRet, key::kRight, key::kEsc});
  fe->push({kKeyA, key::kRet});
  EXPECT_EQ(colset_loop(), 0);
  EXPECT_EQ(colset_state().table[0], 0xA3);
  EXPECT_EQ(colset_state().table[3], 0);
  EXPECT_EQ(colset_state().table[2], 0);
  EXPECT_TRUE(fe->keys.empty());
}

TEST_F(ColsetTest, QuitWithoutSavingLeavesTheFileAndSavePatchesOnlyTheTable) {
  auto original = stand_in();
  write(original);
  ASSERT_EQ(colset_read(), kColsetOk);
  colset_draw();
  colset_state().table[187] = 0xE9;
  fe->push({key::f(9), key::kEsc, key::f(9), key::kRet});  // ESC goes on editing
  EXPECT_EQ(colset_loop(), 0);
  EXPECT_EQ(read(), original);

  // The edit is still in the state after quitting, so this second run can save it.
  fe->push({key::f(10), key::kRet});
  EXPECT_EQ(colset_loop(), -1);
  ASSERT_EQ(colset_write(), kColsetOk);
  auto saved = read();
  auto expected = original;
  expected[46 + 187] = 0xE9;
  EXPECT_EQ(saved, expected);
  EXPECT_FALSE(fs::exists(dir / "TXCOLOR.$$$"));
}

TEST_F(ColsetTest, FailedWriteKeepsTheOldFile) {
  auto original = stand_in();
  write(original);
  ASSERT_EQ(colset_read(), kColsetOk);
  colset_state().table[0] = 0x21;
  // A directory under the temporary name keeps the new file from being created, so the write fails
  // before TXCOLOR.COM is touched.
  fs::create_directory(dir / "TXCOLOR.$$$");
  EXPECT_EQ(colset_write(), kColsetWriteFailed);
  EXPECT_EQ(read(), original);
  fs::remove(dir / "TXCOLOR.$$$");
  fs::remove(dir / "TXCOLOR.COM");
  EXPECT_EQ(colset_write(), kColsetMissing);
}

TEST_F(ColsetTest, TheViewFollowsTheCursor) {
  write(stand_in());
  ASSERT_EQ(colset_read(), kColsetOk);
  colset_draw();
  ColsetState& s = colset_state();
  // The view holds 15 rows of four. Entry 59 is its last cell, so one step right scrolls by a row
  // and top becomes 4.
  s.cur = 59;
  fe->push({key::kRight, kKeyQ, key::kRet});
  colset_loop();
  EXPECT_EQ(s.cur, 60);
  EXPECT_EQ(s.top, 4);
  EXPECT_EQ(row_text(16, 1, 4), "765D");  // entry 60 at the start of the last row
  fe->push({key::kLeft, key::kLeft, key::kLeft, key::kLeft, key::kLeft, kKeyQ, key::kRet});
  colset_loop();
  EXPECT_EQ(s.cur, 55);
  EXPECT_EQ(s.top, 4);
  // The moves below ask for more than the one entry left, so the cursor stops at 187 and the view
  // at 188 - 60 = 128.
  s.cur = 186;
  fe->push({key::kRollUp, key::kDown, key::kRight, key::kRight, kKeyQ, key::kRet});
  colset_loop();
  EXPECT_EQ(s.cur, 187);
  EXPECT_EQ(s.top, 128);
  EXPECT_EQ(row_text(16, 61, 4), "777E");  // the last entry in the last cell
}

}  // namespace
