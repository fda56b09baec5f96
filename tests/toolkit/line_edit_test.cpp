/*
 * Feeds queued keys to line_edit and input_box and checks the key returned, the caller's buffer,
 * the field on the screen and the cursor. Text is Shift JIS, so lengths and widths count bytes,
 * and a kanji must be kept, deleted or refused as a whole. The insert or overwrite mode lives in
 * the shared edit_line state and outlasts a call, so tests reset it before editing. A validator
 * may rewrite the text and returns 0 to keep the editor open.
 */
#include "toolkit/line_edit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "tests/support/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

using test::attr_at;
using test::code_at;
using test::row_text;

namespace {

// The high byte 0x15 is that of the Y key, and the low byte 0x19 is the control code of CTRL+Y.
constexpr uint16_t kCtrlY = 0x1519;

class LineEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fe = &test::boot_tools();
    // Without this reset, overwrite mode or the form flag set by one test would carry over into
    // the next.
    edit_line() = EditLine{};
  }

  // Edits initial in a field of width at (10, 5) with the keys given.
  struct Run {
    uint16_t key;
    std::string out;
  };
  // Checks that the edit consumed each key, so an edit that ends too early fails here even if its
  // text happens to be right.
  Run edit(int width, const char* initial, std::initializer_list<KeyCode> keys, LineValidator validator = nullptr) {
    fe->push(keys);
    std::array<char, 81> out{};
    // A marker: if it comes back, line_edit did not write the buffer.
    std::strcpy(out.data(), "untouched");
    uint16_t k = line_edit(10, 5, width, out, initial, validator);
    EXPECT_TRUE(fe->keys.empty()) << "keys left over";
    return {k, out.data()};
  }

  pc98::TestFrontend* fe = nullptr;
};

KeyCode ch(char c) { return key::key_of_char(c); }
// The two bytes of a kanji as console input delivers them.
std::vector<KeyCode> kanji(const char* sjis) { return {static_cast<uint8_t>(sjis[0]), key::key_of_char(sjis[1])}; }

TEST_F(LineEditTest, WidthAndTwoByteRulesInBothModes) {
  // Lead bytes are 0x80 or above; kanji() casts them to unsigned so that a signed char is not
  // extended to a code such as 0xFF8A.
  const auto kan = kanji("漢");
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    const char* result;
    int bells;  // a character refused beeps
  };
  // The field is 8 bytes and starts full. TAB goes to column 8 and left to column 7, where one
  // byte remains, too little for a kanji. Over the letters at column 2 the kanji replaces C and D,
  // so the length stays 8. A refused kanji beeps once, not once per byte.
  const std::vector<Case> cases = {
      {"insert into a full field", {key::kRight, key::kRight, ch('X')}, "ABCDEFGH", 1},
      {"overwrite a letter", {key::kIns, key::kRight, key::kRight, ch('X')}, "ABXDEFGH", 0},
      {"overwrite at column 7 refuses a kanji", {key::kIns, key::kTab, key::kLeft, kan[0], kan[1]}, "ABCDEFGH", 1},
      {"kanji over a letter takes two", {key::kIns, key::kRight, key::kRight, kan[0], kan[1]}, "AB漢EFGH", 0},
      {"overwrite past the end refused", {key::kIns, key::kTab, ch('X')}, "ABCDEFGH", 1},
  };
  for (const Case& c : cases) {
    edit_line() = EditLine{};
    std::vector<KeyCode> keys = c.keys;
    keys.push_back(key::kRet);
    fe->keys.assign(keys.begin(), keys.end());
    std::array<char, 9> out{};
    // The counter runs on through all cases, so each one is judged by the difference.
    const int bells = fe->bells;
    EXPECT_EQ(line_edit(10, 5, 8, out, "ABCDEFGH", nullptr), key::kRet) << c.name;
    EXPECT_STREQ(out.data(), c.result) << c.name;
    EXPECT_EQ(fe->bells - bells, c.bells) << c.name;
  }
}

TEST_F(LineEditTest, InsertRefusesAKanjiThatDoesNotFit) {
  auto kan = kanji("字");
  // One byte is free after ABC. Both bytes of the kanji must be discarded together, or the trail
  // byte would take that place and D would not fit.
  EXPECT_EQ(edit(4, "ABC", {key::kTab, kan[0], kan[1], ch('D'), key::kRet}).out, "ABCD");
  kan = kanji("字");
  // Here 2 + 2 bytes fill the field exactly, which is allowed.
  EXPECT_EQ(edit(4, "AB", {kan[0], kan[1], key::kRet}).out, "字AB");
}

TEST_F(LineEditTest, EditingKeys) {
  struct Case {
    const char* name;
    const char* initial;
    std::vector<KeyCode> keys;
    const char* result;
  };
  // The cursor starts before the first character, so text typed at once goes in front. In the
  // CTRL+R case the text runs ABC, ABCX, ABCXY, ABCX and back to ABC; Z then lands in front, which
  // shows that the cursor moved too.
  const std::vector<Case> cases = {
      {"BS at the start deletes the first character", "ABC", {key::kBs}, "BC"},
      {"BS deletes before the cursor", "ABC", {key::kTab, key::kBs}, "AB"},
      {"DEL deletes under the cursor", "ABC", {key::kRight, key::kDel}, "AC"},
      {"left stops at the start", "ABC", {key::kLeft, key::kLeft, ch('X')}, "XABC"},
      {"right stops at the end", "AB", {key::kRight, key::kRight, key::kRight, ch('X')}, "ABX"},
      {"HOME clears", "ABC", {key::kHome, ch('Z')}, "Z"},
      {"CTRL+Y clears", "ABC", {kCtrlY, ch('Z')}, "Z"},
      {"CTRL+R restores with the cursor at the start",
       "ABC",
       {key::kTab, ch('X'), ch('Y'), key::kBs, key::kCtrlR, ch('Z')},
       "ZABC"},
      {"ROLL DOWN restores", "ABC", {key::kHome, key::kRollDown, key::kTab, ch('Z')}, "ABCZ"},
      {"f･5 is swallowed", "AB", {key::kTab, key::f(5), ch('C')}, "ABC"},
      {"SHIFT+f･1 is swallowed", "AB", {key::kTab, key::shift_f(1), ch('C')}, "ABC"},
      {"up and down do nothing outside a form", "AB", {key::kUp, key::kDown, ch('C')}, "CAB"},
      {"cursor moves over a kanji as one cell", "漢A", {key::kRight, ch('X')}, "漢XA"},
  };
  for (const Case& c : cases) {
    edit_line() = EditLine{};
    std::vector<KeyCode> keys = c.keys;
    keys.push_back(key::kRet);
    fe->keys.assign(keys.begin(), keys.end());
    std::array<char, 21> out{};
    EXPECT_EQ(line_edit(10, 5, 20, out, c.initial, nullptr), key::kRet) << c.name;
    EXPECT_STREQ(out.data(), c.result) << c.name;
  }
}

TEST_F(LineEditTest, KanjiFromTheInputMethodIsOneCharacter) {
  fe->type("日本");
  // One BS removes both bytes of 本, leaving the two of 日.
  fe->push({key::kBs, key::kRet});
  std::array<char, 11> out{};
  EXPECT_EQ(line_edit(0, 3, 10, out, "", nullptr), key::kRet);
  EXPECT_STREQ(out.data(), "日");
}

TEST_F(LineEditTest, EscLeavesTheBufferEvenAfterARejectedAccept) {
  std::array<char, 16> out{};
  std::strcpy(out.data(), "ORIG");
  // out is also the initial text. The validator refuses ORIGX, editing goes on, and ESC must still
  // find ORIG there, so a refused text may not reach the caller's buffer.
  fe->push({key::kTab, ch('X'), key::kRet, ch('Y'), key::kEsc});
  EXPECT_EQ(line_edit(0, 3, 10, out, out.data(), [](char*) { return 0; }), key::kEsc);
  EXPECT_STREQ(out.data(), "ORIG");
}

TEST_F(LineEditTest, CtrlRBringsBackTheInitialTextWhenOutIsInitial) {
  std::array<char, 16> out{};
  std::strcpy(out.data(), "ORIG");
  // Static, so that the lambda can use it without a capture; the assignment below resets it if the
  // test is repeated in one process.
  static int calls;
  calls = 0;
  fe->push({key::kHome, ch('X'), key::kRet, key::kCtrlR, key::kRet});
  // The first RET offers X and is refused, CTRL+R brings back ORIG, and the second RET is
  // accepted. The initial text has to survive the refused attempt although it shares its memory
  // with out.
  EXPECT_EQ(line_edit(0, 3, 10, out, out.data(), [](char*) { return ++calls > 1 ? 1 : 0; }), key::kRet);
  EXPECT_STREQ(out.data(), "ORIG");
}

TEST_F(LineEditTest, ValidatorLoopShowsTheRewrittenText) {
  static std::vector<std::string> seen;
  seen.clear();
  auto upcase_and_need_two = [](char* s) {
    seen.emplace_back(s);
    for (char* p = s; *p; ++p)
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return std::strlen(s) >= 2 ? 1 : 0;
  };
  // The first RET passes a, which becomes A but is too short. Editing continues with the rewritten
  // text, so b makes Ab, and the second call turns that into AB and accepts it.
  Run r = edit(8, "", {ch('a'), key::kRet, key::kTab, ch('b'), key::kRet}, upcase_and_need_two);
  EXPECT_EQ(r.key, key::kRet);
  EXPECT_EQ(r.out, "AB");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "Ab"}));
  // Two letters, six dots for the free bytes and the closing blank make width + 1 = 9 columns.
  EXPECT_EQ(row_text(5, 10, 9), "AB･･････ ");
}

TEST_F(LineEditTest, UpAndDownInsideAFormAcceptTheText) {
  static int calls;
  calls = 0;
  edit_line().in_form = kEditInForm;
  // The counter returns 1 on its first call, so up is accepted at once. The second edit has no
  // validator, and the count therefore stays at 1.
  Run r = edit(8, "AB", {ch('X'), key::kUp}, [](char*) { return ++calls; });
  EXPECT_EQ(r.key, key::kUp);
  EXPECT_EQ(r.out, "XAB");
  r = edit(8, "AB", {key::kDown});
  EXPECT_EQ(r.key, key::kDown);
  EXPECT_EQ(r.out, "AB");
  EXPECT_EQ(calls, 1);
}

TEST_F(LineEditTest, FieldDisplayAndCursor) {
  fe->push(ch('Z'));
  std::array<char, 9> out{};
  EXPECT_THROW(line_edit(10, 5, 6, out, "漢A", nullptr), pc98::KeysExhausted);
  // text in white, a dot per free byte and a blank in cyan: width + 1 columns
  EXPECT_EQ(row_text(5, 10, 7), "Z漢A･･ ");
  // Z is at column 10, the kanji at 11 and 12, A at 13, the dots at 14 and 15 and the blank at 16.
  // Column 12 checks the kanji's right half.
  EXPECT_EQ(attr_at(10, 5), attr::kWhite);
  EXPECT_EQ(attr_at(12, 5), attr::kWhite);
  EXPECT_EQ(attr_at(14, 5), attr::kCyan);
  EXPECT_EQ(attr_at(16, 5), attr::kCyan);
  EXPECT_EQ(code_at(16, 5), ' ');
  auto& crt = pc98::state().crt;
  // The offset is in bytes, two per cell: row 5, column 11, just after the Z, gives (400 + 11) * 2
  // = 822.
  EXPECT_EQ(crt.cursor_offset, (5 * 80 + 11) * 2);
  EXPECT_EQ(crt.cursor_visible, 1);
  EXPECT_EQ(crt.cursor_blink, 0);  // insert mode
}

TEST_F(LineEditTest, ModeIsKeptFromOneEditToTheNext) {
  // INS changes the mode and leaves the text alone; the next edit, without INS, replaces A with X.
  EXPECT_EQ(edit(8, "ABC", {key::kIns, key::kRet}).out, "ABC");
  EXPECT_EQ(edit_line().mode, kEditOverwrite);
  EXPECT_EQ(edit(8, "ABC", {ch('X'), key::kRet}).out, "XBC");
  // A finished edit hides the cursor. The third edit below is left open so that the cursor's
  // blinking can be read.
  EXPECT_EQ(pc98::state().crt.cursor_visible, 0);
  fe->push(ch('Y'));
  std::array<char, 9> out{};
  EXPECT_THROW(line_edit(0, 3, 8, out, "", nullptr), pc98::KeysExhausted);
  EXPECT_EQ(pc98::state().crt.cursor_blink, 1);  // overwrite mode
}

TEST_F(LineEditTest, InitialTextIsLoadedWithinTheField) {
  // "A:\" in a two-byte field: only "A:" is loaded.
  EXPECT_EQ(edit(2, "A:\\", {key::kRet}).out, "A:");
  // A kanji that would cross the field's end is left out.
  EXPECT_EQ(edit(3, "A漢字", {key::kRet}).out, "A漢");
  // A fixed field without a NUL is read no further than the field.
  const char fixed[6] = {'A', 'B', 'C', 'D', 'E', 'F'};
  // The array has no terminator, so looking for its length first would read beyond it; the width
  // of 4 must limit the read.
  EXPECT_EQ(edit(4, fixed, {key::kRet}).out, "ABCD");
  EXPECT_EQ(row_text(5, 10, 5), "ABCD ");
}

TEST_F(LineEditTest, NeverWritesPastTheCallersBuffer) {
  std::array<char, 8> guard{};
  guard.fill('#');
  // The span covers the first 4 of 8 bytes; the # bytes behind it reveal a write past its end. Its
  // size overrides the width of 66: three characters and the NUL fit, and neither X nor Y gets in.
  std::span<char> out(guard.data(), 4);
  fe->push({key::kTab, ch('X'), ch('Y'), key::kRet});
  EXPECT_EQ(line_edit(0, 3, 66, out, "A long path that does not fit", nullptr), key::kRet);
  EXPECT_STREQ(guard.data(), "A l");
  EXPECT_EQ(std::string(guard.data() + 4, 4), "####");
}

TEST_F(LineEditTest, ValidatorRewriteIsCutToTheBuffer) {
  std::array<char, 8> guard{};
  guard.fill('#');
  std::span<char> out(guard.data(), 4);
  fe->push(key::kRet);
  auto grow = [](char* s) {
    // This writes 7 bytes with the NUL, so the validator must be given a buffer larger than the
    // caller's 4. On copying back, AB and 漢 would fill all 4 and leave no room for the NUL, so the
    // kanji is dropped whole.
    std::strcpy(s, "AB漢字");  // longer than the caller's buffer
    return 1;
  };
  EXPECT_EQ(line_edit(0, 3, 3, out, "", grow), key::kRet);
  EXPECT_STREQ(guard.data(), "AB");  // whole characters only
  EXPECT_EQ(std::string(guard.data() + 4, 4), "####");
}

TEST_F(LineEditTest, InputBoxFramesThePrompt) {
  auto& fourth = pc98::state().graphics.plane[0][pc98::kPlaneFourth];
  auto before = fourth;
  std::array<char, 12> out{};
  fe->push(ch('Q'));
  EXPECT_THROW(input_box(2, 14, 11, out, "", "ファイル名を入力して下さい", nullptr), pc98::KeysExhausted);
  EXPECT_EQ(row_text(15, 3, 26), "ファイル名を入力して下さい");
  EXPECT_EQ(row_text(16, 3, 12), "Q･･････････ ");
  EXPECT_NE(fourth, before);  // the frame is up while editing

  // The exception left the frame in the plane and the editor in mid-edit, so both are reset by
  // hand before the next box.
  fourth = before;
  edit_line() = EditLine{};
  fe->push({ch('A'), key::kRet});
  EXPECT_EQ(input_box(2, 14, 11, out, "", "名前", nullptr), 1);
  EXPECT_STREQ(out.data(), "A");
  EXPECT_EQ(fourth, before);  // and gone afterwards
  fe->push({ch('B'), key::kEsc});
  // ESC answers 0 and leaves the A of the previous box in out, which also served as the initial
  // text.
  EXPECT_EQ(input_box(2, 14, 11, out, out.data(), "名前", nullptr), 0);
  EXPECT_STREQ(out.data(), "A");
}

}  // namespace
