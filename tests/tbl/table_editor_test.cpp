/*
 * Drives the table editor by its keys and checks what it leaves in the table, on the screen and in
 * files. The fixture maps drive A: to a scratch directory, boots the test machine and resets the
 * editor before each test. A test queues keys; run adds the quit keys and lets tbl_loop use them
 * up. The editor's state outlives a run, so later runs in a test go on from the earlier ones.
 */
#include "tbl/table_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codetable/sample_table.h"
#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "tests/support/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/keyboard.h"
#include "toolkit/line_edit.h"
#include "toolkit/screen.h"

using test::attr_at;
using test::row_text;

namespace {

namespace fs = std::filesystem;

// The low byte is the character's ASCII code, as in the other key codes written out below: 0x2267
// is g.
constexpr KeyCode kQuit = 0x1071;  // q

class TblTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp.path();
    ASSERT_TRUE(test::use_drives("A=" + dir.string()));
    fe = &test::boot_tools();
    edit_line() = EditLine{};
    tbl_reset();
    tbl_draw();
  }

  // Runs the keys, then quits with the confirmation.
  void run(std::initializer_list<KeyCode> keys) {
    // These go behind the keys a test has already queued with push or type. The empty queue
    // afterwards shows that the editor did not quit early and leave keys unread.
    fe->push(keys);
    fe->push({kQuit, key::kRet});
    EXPECT_EQ(tbl_loop(), 0);
    EXPECT_TRUE(fe->keys.empty());
  }
  void type_then_quit(const std::string& text) {
    fe->type(text);
    run({});
  }
  std::vector<uint8_t> file(const char* name) { return test::read_bytes(dir / name); }
  void write_file(const char* name, const std::vector<uint8_t>& bytes) { test::write_bytes(dir / name, bytes); }
  test::TempDir temp{"txtbl"};
  fs::path dir;
  pc98::TestFrontend* fe = nullptr;
};

TEST_F(TblTest, FirstDigitAboveSevenIsRefusedOnTheJisScreen) {
  type_then_quit("8");
  EXPECT_EQ(fe->bells, 2);  // the digit, then the quit message
  EXPECT_EQ(tbl_entry(jis_to_sk_offset(0x20)), 0);
  EXPECT_EQ(tbl_state().views[kTblJisToSk].digit, 0);
  // The refused 8 left the digit position at 0, so 7 fills the top digit and f the next: 0x7F00.
  type_then_quit("7f");
  EXPECT_EQ(tbl_entry(jis_to_sk_offset(0x20)), 0x7F00);
}

TEST_F(TblTest, GaijiInputBuildsADecimalNumber) {
  // Gaiji input stays on over the runs below, so g is sent just once.
  fe->push(KeyCode{0x2267});  // g
  type_then_quit("1234");
  EXPECT_EQ(tbl_entry(jis_to_sk_offset(0x20)), 0x8000 + 1234);
  EXPECT_EQ(row_text(4, 9, 4), "1234");
  EXPECT_EQ(attr_at(9, 4), 0x89);
  EXPECT_EQ(row_text(19, 0, 2), "外");
  EXPECT_EQ(tbl_state().views[kTblJisToSk].x, 1);  // on to the next cell
  // A number past 9999 counts as none: typing starts from 0000.
  tbl_set_entry(jis_to_sk_offset(0x21), 0x8000 + 20000);
  type_then_quit("5");
  EXPECT_EQ(tbl_entry(jis_to_sk_offset(0x21)), 0x8000 + 5000);
  // Hexadecimal letters are refused while gaiji input is on.
  type_then_quit("A");
  EXPECT_EQ(tbl_entry(jis_to_sk_offset(0x21)), 0x8000 + 5000);
}

TEST_F(TblTest, CellsShowCharacterAndEntry) {
  tbl_set_entry(jis_to_sk_offset(0x41), 0x0255);
  tbl_draw();
  // Code 0x41 is cell 0x21 of the single-byte page: row 4 + 4, column 1 * 9 + 7.
  EXPECT_EQ(row_text(8, 16, 6), "A 0255");
  EXPECT_EQ(attr_at(18, 8), attr::kWhite);
  EXPECT_EQ(attr_at(27, 8), attr::kYellow);  // entry 0
  // 0x7F is cell 0x5F, or 95 = 11 * 8 + 7: row 4 + 11, column 7 * 9 + 7. The box takes two
  // columns, and the blanks stand where an entry would be.
  EXPECT_EQ(row_text(15, 70, 6), "■    ");   // 0x7F
  EXPECT_EQ(attr_at(70, 15), 0x01);
  EXPECT_EQ(row_text(4, 1, 4), "0020");
}

TEST_F(TblTest, JumpRefusesCellTwentyAndTakesTheNextCode) {
  fe->push(KeyCode{0x236A});  // j
  fe->type("2420\r");         // not a JIS cell: the editor opens again
  fe->type("2421\r");
  run({});
  EXPECT_EQ(tbl_state().views[kTblJisToSk].page, 0x2420);
  EXPECT_EQ(tbl_state().views[kTblJisToSk].x, 1);
  EXPECT_EQ(tbl_state().views[kTblJisToSk].y, 0);
  EXPECT_EQ(row_text(kRowStatus, 35, 4), "2421");
  EXPECT_EQ(row_text(4, 1, 4), "2420");
  EXPECT_EQ(row_text(4, 7, 6), "■    ");
}

TEST_F(TblTest, ApplyFromEachScreen) {
  struct Case {
    int screen;
    int code;        // cell to apply
    uint16_t entry;  // its entry
    size_t target;   // offset that must receive the value
    uint16_t value;
  };
  // Applying writes the reverse mapping: the cell's own code goes to the place its entry names. In
  // the first row JIS 0x2422 holds SK 0x0255, so the SK-to-JIS entry of 0x0255 becomes 0x2422.
  const Case cases[] = {
      {kTblJisToSk, 0x2422, 0x0255, sk_to_jis_offset(0x0255), 0x2422},
      {kTblJisToSk, 0x2423, 0x8000 + 150, gaiji_offset(150), 0x2423},
      {kTblSkToJis, 0x0301, 0x0041, jis_to_sk_offset(0x41), 0x0301},
      {kTblSkToJis, 0x0302, 0x3021, jis_to_sk_offset(0x3021), 0x0302},
      {kTblGaiji, 123, 0x2422, jis_to_sk_offset(0x2422), 0x8000 + 123},
  };
  for (const Case& c : cases) {
    tbl_reset();
    TblState& s = tbl_state();
    s.screen = c.screen;
    size_t offset = c.screen == kTblJisToSk   ? jis_to_sk_offset(static_cast<uint16_t>(c.code))
                    : c.screen == kTblSkToJis ? sk_to_jis_offset(static_cast<uint16_t>(c.code))
                                              : gaiji_offset(c.code);
    tbl_set_entry(offset, c.entry);
    TblView& v = s.views[static_cast<size_t>(c.screen)];
    int columns = c.screen == kTblGaiji ? 5 : 8;
    // A JIS page starts at low byte 0x20, an SK page at 0x00 or 0x40, a gaiji page at every 50
    // from 100. Cell 123 gives 100 + 23 / 50 * 50 = 100, then x = 23 % 5 = 3 and y = 23 / 5 = 4.
    int first = c.screen == kTblJisToSk   ? (c.code & 0xFF00) | 0x20
                : c.screen == kTblSkToJis ? (c.code & 0xFF00) | (c.code & 0x40)
                                          : 100 + (c.code - 100) / 50 * 50;
    v.page = first;
    v.x = (c.code - first) % columns;
    v.y = (c.code - first) / columns;
    tbl_draw();
    run({KeyCode{0x186F}});  // o
    EXPECT_EQ(tbl_entry(c.target), c.value) << c.code;
    EXPECT_EQ(v.x, (c.code - first + 1) % columns) << "the cursor moves on";
  }
}

TEST_F(TblTest, ApplyRefusesUnusableEntries) {
  struct Case {
    int screen;
    uint16_t entry;
  };
  for (Case c : {Case{kTblJisToSk, 0x8000 + 99}, Case{kTblJisToSk, 0x0080}, Case{kTblSkToJis, 0x00B1},
                 Case{kTblSkToJis, 0x2420}, Case{kTblGaiji, 0x0041}}) {
    tbl_reset();
    tbl_state().screen = c.screen;
    auto& v = tbl_state().views[static_cast<size_t>(c.screen)];
    int code = v.page + (c.screen == kTblJisToSk ? 1 : 0);  // first valid cell
    size_t offset = c.screen == kTblJisToSk   ? jis_to_sk_offset(static_cast<uint16_t>(code))
                    : c.screen == kTblSkToJis ? sk_to_jis_offset(static_cast<uint16_t>(code))
                                              : gaiji_offset(code);
    tbl_set_entry(offset, c.entry);
    auto before = tbl_state().table;
    tbl_draw();
    // The frontend's count runs on over the cases, so the check is relative: one bell for the
    // refusal, one for the quit message.
    int bells = fe->bells;
    run({KeyCode{0x186F}, key::kRet});  // o, then the message
    EXPECT_EQ(fe->bells, bells + 2) << c.entry;
    EXPECT_EQ(tbl_state().table, before) << c.entry;
  }
}

TEST_F(TblTest, PagingWrapsAroundEachScreen) {
  TblState& s = tbl_state();
  // Rolling down from the first page wraps to the last. Of the two roll-ups that follow, one wraps
  // back to the single-byte page and the other goes on to 0x2120.
  run({key::kRollDown});
  EXPECT_EQ(s.views[kTblJisToSk].page, 0x7E20);
  run({key::kRollUp, key::kRollUp});
  EXPECT_EQ(s.views[kTblJisToSk].page, 0x2120);
  EXPECT_EQ(s.views[kTblJisToSk].x, 1);  // first valid cell of a JIS row

  run({key::f(10), key::kRollDown});
  EXPECT_EQ(s.screen, kTblSkToJis);
  EXPECT_EQ(s.views[kTblSkToJis].page, 0x3F00);
  EXPECT_EQ(row_text(4, 1, 4), "3F00");
  // An SK page covers 0x40 codes, so two steps down from 0x3F00 pass 0x3E40 and end at 0x3E00.
  run({key::kRollDown, key::kRollDown});
  EXPECT_EQ(s.views[kTblSkToJis].page, 0x3E00);
  s.views[kTblSkToJis].page = 0x3F40;
  run({key::kRollUp});
  EXPECT_EQ(s.views[kTblSkToJis].page, 0x0100);

  // Gaiji pages hold 50 numbers, so the last one, 9950, ends at 9999.
  run({key::f(3), key::kRollDown});
  EXPECT_EQ(s.screen, kTblGaiji);
  EXPECT_EQ(s.views[kTblGaiji].page, 9950);
  run({key::kRollUp});
  EXPECT_EQ(s.views[kTblGaiji].page, 100);
  // f･10 back to JIS->SK keeps its page; again f･10 returns to the gaiji screen.
  run({key::f(10)});
  EXPECT_EQ(s.screen, kTblJisToSk);
  EXPECT_EQ(s.views[kTblJisToSk].page, 0x2120);
  run({key::f(10)});
  EXPECT_EQ(s.screen, kTblGaiji);
}

TEST_F(TblTest, CursorSkipsInvalidCellsAndDigitsRunIntoTheNextPage) {
  TblState& s = tbl_state();
  // 0x7E is cell 0x5E, or 94 = 11 * 8 + 6, hence x 6 and y 11. Moving left enters a cell at its
  // last digit, 3, so one step right leaves it again, over 0x7F and 0x20 to 0x21.
  run({key::kRollUp, key::kLeft});  // JIS row 21h: left from 0x21 wraps to 0x7E
  EXPECT_EQ(s.views[kTblJisToSk].x, 6);
  EXPECT_EQ(s.views[kTblJisToSk].y, 11);
  EXPECT_EQ(s.views[kTblJisToSk].digit, 3);
  run({key::kRight});
  EXPECT_EQ(s.views[kTblJisToSk].x, 1);
  EXPECT_EQ(s.views[kTblJisToSk].y, 0);
  run({key::kUp});  // (1, 11) holds 0x79
  EXPECT_EQ(s.views[kTblJisToSk].y, 11);
  // Step 4: one digit per cell; after the last cell the next page.
  s.views[kTblJisToSk].x = 6;
  run({key::f(9)});
  EXPECT_EQ(row_text(19, 77, 1), "F");
  // The cursor stands on 0x217E, the last valid cell. The 1 fills just the top digit, 0x1000, and
  // the cursor goes on past the next page's invalid cell 0x2220.
  type_then_quit("1");
  EXPECT_EQ(tbl_entry(jis_to_sk_offset(0x217E)), 0x1000);
  EXPECT_EQ(s.views[kTblJisToSk].page, 0x2220);
  EXPECT_EQ(s.views[kTblJisToSk].x, 1);
}

TEST_F(TblTest, SaveAsksBeforeOverwritingAndWritesTheWholeTableWithItsName) {
  tbl_state().path = {};
  std::snprintf(tbl_state().path.data(), kTblPathSize, "A:\\MYTABLE.TBL");
  tbl_set_entry(sk_to_jis_offset(0x3F7F), 0x2422);
  run({KeyCode{0x1F73}, key::kRet});  // s, accept the name
  auto saved = file("MYTABLE.TBL");
  ASSERT_EQ(saved.size(), kCodeTableSize);
  // The name is the last 12 bytes of the file: MYTABLE.TBL has 11 characters and gets one blank.
  EXPECT_EQ(std::string(saved.begin() + kCodeTableNameOffset, saved.end()), "MYTABLE.TBL ");
  // Entries are stored high byte first: 0x2422 puts 0x24 at 0x9FBC, the offset for SK 0x3F7F.
  EXPECT_EQ(saved[0x9FBC], 0x24);
  EXPECT_EQ(row_text(kRowStatus, 67, 12), "MYTABLE.TBL ");

  // The file exists now: ESC goes back to the prompt, ESC there cancels.
  tbl_set_entry(sk_to_jis_offset(0x3F7F), 0);
  run({KeyCode{0x1F73}, key::kRet, key::kEsc, key::kEsc});
  // The entry was set to 0 before this run, so an overwrite would show here.
  EXPECT_EQ(file("MYTABLE.TBL"), saved);
  EXPECT_FALSE(fs::exists(dir / "TXTBL.$$$"));
  run({KeyCode{0x1F73}, key::kRet, key::kRet});
  EXPECT_EQ(file("MYTABLE.TBL")[0x9FBC], 0);
}

TEST_F(TblTest, LoadTakesOnlyAWholeTable) {
  std::vector<uint8_t> image(kCodeTableSize, 0);
  image[0x60BE] = 0x24;
  image[0x60BF] = 0x22;
  std::memcpy(image.data() + kCodeTableNameOffset, "SK78A.TBL   ", 12);
  auto longer = image;
  longer.resize(60800, 0xEE);
  write_file("LONG.TBL", longer);
  auto shorter = image;
  shorter.resize(kCodeTableSize - 1);
  // Differs from the 0x22 in LONG.TBL, so that a partly loaded table would show as 0x2423.
  shorter[0x60BF] = 0x23;
  write_file("SHORT.TBL", shorter);

  fe->push(KeyCode{0x266C});  // l
  // The literal is split because a hex escape takes in the hex digits after it: in one piece,
  // \x19A would be read as a single character code.
  fe->type(
      "\x19"
      "A:\\LONG.TBL\r");
  run({});
  EXPECT_EQ(tbl_entry(0x60BE), 0x2422);
  EXPECT_EQ(std::string(tbl_state().name.data()), "SK78A.TBL   ");
  EXPECT_EQ(std::string(tbl_state().path.data()), "A:\\LONG.TBL");

  fe->push(KeyCode{0x266C});
  fe->type(
      "\x19"
      "A:\\SHORT.TBL\r");
  fe->push(key::kRet);  // "ファイルが読込めません."
  run({});
  EXPECT_EQ(tbl_entry(0x60BE), 0x2422);
  EXPECT_EQ(std::string(tbl_state().name.data()), "SK78A.TBL   ");
}

TEST_F(TblTest, FirstRunStartsFromTheInstalledSample) {
  // No TX.ENV and no table in the installation directory: the sample beside
  // the programs (the build tree's share/) is loaded, to be saved as A:\SK78A.TBL.
  setenv("TX5", "A:\\", 1);
  tbl_start();
  // The variable belongs to the process and would otherwise stay set for later tests.
  unsetenv("TX5");
  EXPECT_EQ(std::string(tbl_state().path.data()), "A:\\SK78A.TBL");
  const auto sample = build_sample_table();
  EXPECT_TRUE(std::equal(sample.begin(), sample.end(), tbl_state().table.begin()));
  EXPECT_FALSE(std::filesystem::exists(dir / "SK78A.TBL"));
}

// The name is what follows the last backslash or colon, blank-padded or cut to 12 characters:
// LONGLONGNAME.TABLE loses its extension because LONGLONGNAME already fills all 12.
TEST_F(TblTest, TableNameOfAPath) {
  auto name = [](const char* p) {
    auto n = tbl_name_of(p);
    return std::string(n.begin(), n.end());
  };
  EXPECT_EQ(name("A:\\TX5\\MYTABLE.TBL"), "MYTABLE.TBL ");
  EXPECT_EQ(name("B:X.T"), "X.T         ");
  EXPECT_EQ(name("A:\\LONGLONGNAME.TABLE"), "LONGLONGNAME");
}

}  // namespace
