/*
 * Checks the character count at three levels: word lists counted straight from memory, the parsing
 * of the request text, and count_main as a whole on a booted machine. The whole runs depend on the
 * environment record, the SKCTEMP file, the floppy and the queued keys, so these are set up before
 * count_main is called. Its results are read back from the return value, the list file and the
 * attributes of the text screen.
 */
#include "cnt/char_count.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "pc98/keyboard/keycodes.h"
#include "sktext/sk_text_encoder.h"
#include "tests/skfloppy/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/env.h"

using namespace skfixture;

namespace {

// After the last word the source answers 0xFFFF without end, so a list that has no end code, like
// the 21 characters below, still ends.
SkCount count(std::vector<uint16_t> words) {
  size_t i = 0;
  return count_sk_words([&] { return i < words.size() ? words[i++] : uint16_t{0xFFFF}; });
}

std::vector<uint8_t> bytes_of(const std::vector<uint16_t>& words) { return sk_word_bytes(words); }

}  // namespace

TEST(CharCount, WordsLinesAndSheets) {
  // In the third case the first 0x1000 closes a line without characters, which still counts as a
  // line and a row; the second closes a line of one character, which gives 1, 2, 2. In the fifth,
  // 0x300F and the three words after it count as one character and 0x0255 as the second.
  struct Case {
    const char* what;
    std::vector<uint16_t> words;
    int64_t characters, lines, rows;
  } cases[] = {
      {"empty", {0xFFFF}, 0, 0, 0},
      {"one line without a line end", {0x0255, 0x0256, 0xFFFF}, 2, 1, 1},
      {"an empty line takes a row", {0x1000, 0x0255, 0x1000, 0x0000}, 1, 2, 2},
      {"skipped words do not count", {0x2000, 0x302E, 0x0255, 0xFFFF}, 1, 1, 1},
      {"a gaiji reference is one character", {0x300F, 0x2031, 0x2030, 0x2030, 0x0255, 0xFFFF}, 2, 1, 1},
      {"0x3000 is a character and ends the text", {0x0255, 0x3000, 0x0255, 0xFFFF}, 2, 1, 1},
  };
  for (const Case& c : cases) {
    const SkCount n = count(c.words);
    EXPECT_EQ(n.characters, c.characters) << c.what;
    EXPECT_EQ(n.lines, c.lines) << c.what;
    EXPECT_EQ(n.rows, c.rows) << c.what;
  }
  // 21 characters take two rows; 401 rows take 21 sheets.
  std::vector<uint16_t> w(21, 0x0255);
  w.push_back(0x1000);
  EXPECT_EQ(count(w).rows, 2);
  // 20 sheets of 20 rows hold 400 rows, and row 401 opens sheet 21.
  std::vector<uint16_t> lines(401, 0x1000);
  EXPECT_EQ(count(lines).sheets(), 21);
}

TEST(CharCount, WorkFileTwo) {
  CountRequest r;
  ASSERT_TRUE(parse_count_request("VOL\r\nB:\r\n2\r\nMANU0001-01\r\nMEMO\r\n", &r));
  EXPECT_EQ(r.drive, 'B');
  EXPECT_EQ(r.names, (std::vector<std::string>{"MANU0001-01", "MEMO"}));
  EXPECT_FALSE(parse_count_request("VOL\r\nB:\r\n3\r\nA\r\n", &r));  // fewer names than said
  EXPECT_FALSE(parse_count_request("VOL\r\nB\r\n0\r\n", &r));
}

TEST(CharCount, CountsTheNamedFilesAndWritesTheList) {
  test::TempDir dir;
  boot_with_floppies(dir, {dir.file("c.d88")});
  ASSERT_EQ(make_sk_volume(kUnitB), 0);
  std::vector<uint16_t> one(45, 0x0255);
  one.push_back(0x1000);
  one.push_back(0xFFFF);
  ASSERT_TRUE(add_file(kUnitB, "MANU0001-01", bytes_of(one)));
  ASSERT_TRUE(add_file(kUnitB, "MEMO", bytes_of({0x0255, 0x1000, 0x0255, 0xFFFF})));
  EnvRecord& env = env_record();
  // The copies below leave out the closing zero of each string, so the record must be cleared
  // first.
  std::memset(&env, 0, sizeof env);
  std::memcpy(env.work_drive.data(), "A:\\", 3);
  std::memcpy(env.count_list_file.data(), "A:\\TXCNT.LST", 12);
  const std::string request = "HEAD\r\nB:\r\n3\r\nMEMO\r\nMANU0001-01\r\nGONE\r\n";
  test::write_bytes(dir.file("SKCTEMP"), std::vector<uint8_t>(request.begin(), request.end()));
  // TX5's list underneath, its cursor bar at row 6 column 1.
  for (int row = 5; row <= 17; ++row)
    for (int column = 1; column <= 78; ++column) pc98::state().text.attr[static_cast<size_t>(row * 80 + column)] = 0xE5;
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  fe.push(pc98::key::kRet);  // "not found" for GONE
  fe.push(pc98::key::kEsc);  // the list
  EXPECT_EQ(count_main(), 0);
  const auto list = test::read_bytes(dir.file("TXCNT.LST"));
  const std::string text(list.begin(), list.end());
  EXPECT_NE(text.find("MEMO                2       2       1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MANU0001-01        45       1       1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("GONE  "), std::string::npos);
  EXPECT_EQ(text.substr(0, 6), "HEAD\r\n");
  // The totals are 45 + 2 characters and 1 + 2 lines. Sheets are added file by file, 1 + 1,
  // although the rows of both files would fit on one.
  EXPECT_NE(text.find("       47       3       2\r\n"), std::string::npos) << text;
  // 0xE5 has bit 0x04 set, so a cell that count_main left as it was fails here.
  for (int row = 5; row <= 17; ++row)
    for (int column = 1; column <= 78; ++column)
      EXPECT_EQ(test::attr_at(column, row) & 0x04, 0) << "reverse cell at row " << row << " column " << column;
}

TEST(CharCount, NoWorkFileIsToldAndNothingIsWritten) {
  test::TempDir dir;
  boot_with_floppies(dir, {dir.file("c.d88")});
  EnvRecord& env = env_record();
  std::memset(&env, 0, sizeof env);
  std::memcpy(env.work_drive.data(), "A:\\", 3);
  std::memcpy(env.count_list_file.data(), "A:\\TXCNT.LST", 12);
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  // One key answers the message; this time no SKCTEMP was put on the drive.
  fe.push(pc98::key::kRet);
  EXPECT_EQ(count_main(), 1);
  EXPECT_TRUE(test::read_bytes(dir.file("TXCNT.LST")).empty());
}
