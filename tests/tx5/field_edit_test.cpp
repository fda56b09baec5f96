/*
 * Runs field_edit() on one list entry with queued keys and checks the record, the field buffer,
 * the screen and the cursor. The editor works on a slice of the record that begins at the caller's
 * offset, and a template decides which cells take digits and which take flags. A result of 1 means
 * RET was accepted and the slice written back, 0 means ESC. To look at the screen in the middle of
 * an edit, a test lets the key queue run dry, and pc98::KeysExhausted then leaves the editor with
 * its frame still drawn.
 */
#include "tx5/shell/field_edit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "tests/support/vram.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

using test::attr_at;
using test::row_text;

namespace {

// A DOS list entry: name (12), size, then date, time and attributes from
// byte 23 on.
constexpr const char* kDosEntry = "MANU    .TXT    12345  91/04/01 12:30 R･･H";
// An SK list entry: display name, then count, flags and date from byte 13.
constexpr const char* kSkEntry = "MANU0001-01  03) K･S･   91/04/01   2048";
constexpr const char* kDosHeader = " ファイル名     サイズ 日付     時刻  属性";

class FieldEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fe = &pc98::boot_for_test();
    scr_set_crt_mode(1);
    std::strcpy(record.data(), kDosEntry);
  }

  // Requires that the editor has read the whole queue; a key left over means that it returned too
  // early.
  int run_dos(std::initializer_list<KeyCode> keys, FieldValidator v = nullptr) {
    fe->push(keys);
    int r = field_edit(3, 14, record, field, kDosHeader, kTemplateDos, v, kFieldOffsetDos);
    EXPECT_TRUE(fe->keys.empty());
    return r;
  }
  // Nineteen bytes: date 8, blank, time 5, blank and four flags. The field buffer of 20 adds the
  // terminator.
  std::string slice() const { return std::string(record.data() + kFieldOffsetDos, 19); }
  // The CRT offset counts two bytes a cell. Row 16, column 26 is cell 1306, so offset 2612 gives
  // 1306 % 80 = 26.
  int cursor_column() const { return pc98::state().crt.cursor_offset / 2 % 80; }

  pc98::TestFrontend* fe = nullptr;
  std::array<char, 80> record{};
  std::array<char, 20> field{};
};

KeyCode ch(char c) { return key::key_of_char(c); }

TEST_F(FieldEditTest, DigitsAndFlagsWhereTheTemplateAllows) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    const char* result;
  };
  // A digit or a SPACE that is accepted moves on to the next open cell. Ten digits therefore fill
  // date and time, the SPACE after them clears R and the next one sets A. A digit on a flag does
  // not move: the SPACE after the 5 still toggles A.
  const std::vector<Case> cases = {
      {"digits skip the slash", {ch('9'), ch('2'), ch('1')}, "92/14/01 12:30 R･･H"},
      {"a letter on a digit changes nothing", {ch('x'), ch('R'), key::kSpace}, "91/04/01 12:30 R･･H"},
      {"right skips fixed cells", {key::kRight, key::kRight, ch('7')}, "91/74/01 12:30 R･･H"},
      {"SPACE twice toggles two flags",
       {ch('9'), ch('1'), ch('0'), ch('4'), ch('0'), ch('1'), ch('1'), ch('2'), ch('3'), ch('0'), key::kSpace,
        key::kSpace},
       "91/04/01 12:30 ･A･H"},
      {"a digit on a flag changes nothing",
       {key::kRight, key::kRight, key::kRight, key::kRight, key::kRight, key::kRight, key::kRight, key::kRight,
        key::kRight, key::kRight, key::kRight, ch('5'), key::kSpace},
       "91/04/01 12:30 RA･H"},
  };
  for (const Case& c : cases) {
    // An accepted edit stays in the record, so each case needs a fresh copy.
    std::strcpy(record.data(), kDosEntry);
    std::vector<KeyCode> keys = c.keys;
    keys.push_back(key::kRet);
    fe->keys.assign(keys.begin(), keys.end());
    EXPECT_EQ(field_edit(3, 14, record, field, kDosHeader, kTemplateDos, nullptr, kFieldOffsetDos), 1) << c.name;
    EXPECT_EQ(slice(), c.result) << c.name;
    EXPECT_STREQ(field.data(), c.result) << c.name;
    EXPECT_EQ(std::string(record.data(), 23), std::string(kDosEntry, 23)) << c.name;
  }
}

TEST_F(FieldEditTest, CursorStopsAtTheEnds) {
  fe->push({key::kLeft});
  EXPECT_THROW(field_edit(3, 14, record, field, kDosHeader, kTemplateDos, nullptr, kFieldOffsetDos),
               pc98::KeysExhausted);
  EXPECT_EQ(cursor_column(), 3 + 23);
  fe->push({key::kRight, key::kRight});
  EXPECT_THROW(field_edit(3, 14, record, field, kDosHeader, kTemplateDos, nullptr, kFieldOffsetDos),
               pc98::KeysExhausted);
  EXPECT_EQ(cursor_column(), 3 + 23 + 3);  // over the "/" to the month
  // More than enough: the template has ten digits and four flags, so thirteen steps reach the last
  // cell.
  std::vector<KeyCode> many(30, key::kRight);
  fe->keys.assign(many.begin(), many.end());
  EXPECT_THROW(field_edit(3, 14, record, field, kDosHeader, kTemplateDos, nullptr, kFieldOffsetDos),
               pc98::KeysExhausted);
  EXPECT_EQ(cursor_column(), 3 + 23 + 18);  // the H flag
  // on the last flag SPACE toggles in place and a digit does nothing
  fe->keys.assign(many.begin(), many.end());
  fe->push({key::kSpace, ch('1')});
  EXPECT_THROW(field_edit(3, 14, record, field, kDosHeader, kTemplateDos, nullptr, kFieldOffsetDos),
               pc98::KeysExhausted);
  EXPECT_EQ(row_text(16, 3 + 23, 19), "91/04/01 12:30 R･･･");
  EXPECT_EQ(cursor_column(), 3 + 23 + 18);
}

TEST_F(FieldEditTest, EscLeavesTheRecordAsItWas) {
  EXPECT_EQ(run_dos({ch('8'), ch('8'), key::kSpace, key::kEsc}), 0);
  EXPECT_STREQ(record.data(), kDosEntry);
  EXPECT_STREQ(field.data(), "91/04/01 12:30 R･･H");
}

TEST_F(FieldEditTest, ValidatorRefusalKeepsEditing) {
  // The validator is a lambda without captures, so it can only reach a static. That outlives the
  // test, hence the clear() before use.
  static std::vector<std::string> seen;
  seen.clear();
  auto month_ok = [](char* f) {
    seen.emplace_back(f);
    return f[3] == '0' || f[3] == '1' ? 1 : 0;
  };
  // The two RIGHTs reach the tens digit of the month, and typing 2 moves on one cell. After the
  // refusal LEFT goes back to that digit, and the 1 makes month 14, which passes because this
  // validator looks at f[3] alone.
  EXPECT_EQ(run_dos({key::kRight, key::kRight, ch('2'), key::kRet, key::kLeft, ch('1'), key::kRet}, month_ok), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"91/24/01 12:30 R･･H", "91/14/01 12:30 R･･H"}));
  EXPECT_EQ(slice(), "91/14/01 12:30 R･･H");
}

TEST_F(FieldEditTest, ShowsTheEntryAndErasesTheFrame) {
  auto& fourth = pc98::state().graphics.plane[0][pc98::kPlaneFourth];
  // A copy of the plane, while fourth refers to the live one.
  auto before = fourth;
  fe->push(ch('0'));
  EXPECT_THROW(field_edit(3, 14, record, field, kDosHeader, kTemplateDos, nullptr, kFieldOffsetDos),
               pc98::KeysExhausted);
  EXPECT_NE(fourth, before);
  EXPECT_EQ(row_text(14, 3, static_cast<int>(std::strlen(kDosHeader))), kDosHeader);
  EXPECT_EQ(attr_at(3, 14), attr::kCyan);
  EXPECT_EQ(row_text(15, 3, 42), kDosEntry);
  EXPECT_EQ(attr_at(3, 15), attr::kYellow);  // DOS entries in yellow
  EXPECT_EQ(row_text(16, 3, 42), "MANU    .TXT    12345  01/04/01 12:30 R･･H");
  EXPECT_EQ(attr_at(3, 16), attr::kWhite);

  // The edit that ran out of keys left its frame behind. The plane is put back so that the
  // comparison at the end tests what the next call erases.
  fourth = before;
  std::array<char, 64> sk{};
  std::strcpy(sk.data(), kSkEntry);
  // 12 replaces the count 03, then four SPACEs toggle the flags in turn: K goes, S comes, S goes,
  // F comes.
  fe->push({ch('1'), ch('2'), key::kSpace, key::kSpace, key::kSpace, key::kSpace, ch('9'), key::kRet});
  EXPECT_EQ(field_edit(3, 14, sk, field, "", kTemplateSk, nullptr, kFieldOffsetSk), 1);
  EXPECT_EQ(std::string(sk.data()), "MANU0001-01  12) ･S･F   91/04/01   2048");
  EXPECT_EQ(attr_at(3, 15), attr::kGreen);  // SK entries in green
  EXPECT_EQ(fourth, before);
  EXPECT_EQ(pc98::state().crt.cursor_visible, 0);
}

TEST_F(FieldEditTest, FieldStaysInsideAShortEntry) {
  std::array<char, 30> shortrec{};
  std::strcpy(shortrec.data(), "MANU0001-01  03) K");
  // The entry ends at byte 18, before the template does. Two RIGHTs go from byte 13 over 14 to the
  // flag at 17, SPACE clears the K there, and the terminator behind it must survive.
  fe->push({key::kRight, key::kRight, key::kSpace, key::kRet});
  EXPECT_EQ(field_edit(3, 14, shortrec, field, "", kTemplateSk, nullptr, kFieldOffsetSk), 1);
  EXPECT_STREQ(shortrec.data(), "MANU0001-01  03) \xA5");
  EXPECT_EQ(shortrec[18], '\0');
}

}  // namespace
