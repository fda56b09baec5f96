/*
 * Runs form_run on a five-item dialog by queueing keys in a test front end first, then checks the
 * return value, the variables the form writes and the screen memory. Labels take no focus; choices
 * write an option index, and the text field edits a character buffer. When the queue runs dry the
 * call throws KeysExhausted, which lets a test inspect a form that is still open. SetUp must come
 * first, because the form works through pointers into the fixture's own arrays.
 */
#include "toolkit/forms.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "tests/support/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

using test::attr_at;
using test::row_text;

namespace {

constexpr std::array<const char*, 3> kDrives = {"A:", "B:", "C:"};
constexpr std::array<const char*, 2> kYesNo = {"する", "しない"};
constexpr std::array<const char*, 1> kOnly = {"OK"};

// A settings dialog: label, choice, label, text, choice.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fe = &test::boot_tools();
    edit_line() = EditLine{};
    const char* labels[10] = {"E設定  ", "T対応表", "F初期化", "C複写  ", "Mﾒﾆｭｰ  ",
                              "       ", "       ", "       ", "       ", "Q終了  "};
    // Key labels and some text are put on the screen beforehand, so a form that fails to restore
    // what it covered shows up as a difference.
    ui_fkey_line(labels);
    scr_set_attr(attr::kGreen);
    scr_locate(0, 5);
    scr_puts("下の画面の内容");
    std::strcpy(name.data(), "SK78A.TBL");
    items = {FormItem::make_label("設定"), FormItem::make_choice("ドライブ", kDrives, 1, &drive),
             FormItem::make_label("----"), FormItem::make_text("ファイル", name, "SK78A.TBL", 12, nullptr),
             FormItem::make_choice("確認", kYesNo, 0, &confirm)};
    for (size_t i = 0; i < items.size(); ++i) pointers[i] = &items[i];
  }

  Form form() { return Form{.column = 3, .row = 6, .width = 52, .items = pointers}; }

  pc98::TestFrontend* fe = nullptr;
  // -1 is no valid option index, so a later 0, 1 or 2 proves that the form wrote the variable.
  int drive = -1;
  int confirm = -1;
  // Twelve characters, the width given to the text field, plus the NUL.
  std::array<char, 13> name{};
  std::array<FormItem, 5> items;
  std::array<FormItem*, 5> pointers{};
};

TEST_F(FormTest, MovesOverLabelsAndWrapsAround) {
  // Starts on the first choice; up wraps to the last item, over the label.
  fe->push({key::kUp, key::kRight, key::kRet});
  EXPECT_EQ(form_run(form()), 1);
  EXPECT_EQ(drive, 1);
  EXPECT_EQ(confirm, 1);
  EXPECT_TRUE(fe->keys.empty());

  // Down passes the label into the text field, where the typing lands; down
  // again accepts it; from the last item down wraps to the first choice.
  // CTRL+X and CTRL+E move inside the text field too.
  fe->push(key::kDown);
  fe->type("X");
  // The focus goes text, 確認, ドライブ, text, 確認, text, ドライブ; the right arrow then moves the drive from
  // option 1 to 2.
  fe->push({key::kDown, key::kDown, key::kCtrlX, key::kDown, key::kCtrlE, key::kCtrlE, key::kRight, key::kRet});
  EXPECT_EQ(form_run(form()), 1);
  EXPECT_STREQ(name.data(), "XSK78A.TBL");
  // The first run left 1 here; 0 shows that each run starts again from the item's initial option.
  EXPECT_EQ(confirm, 0);
  EXPECT_EQ(drive, 2);
  EXPECT_TRUE(fe->keys.empty());
}

// Each run starts at option 1 of three. Two spaces go 1, 2, 0 and two lefts go 1, 0, 2, so both
// directions wrap; f･1 and a letter change nothing.
TEST_F(FormTest, ChoiceKeysWrapAndLeave) {
  struct Case {
    std::vector<KeyCode> keys;
    int result;
    int drive;
  };
  const std::vector<Case> cases = {
      {{key::kRight, key::kRet}, 1, 2},
      {{key::kSpace, key::kSpace, key::kRet}, 1, 0},
      {{key::kCtrlD, key::kRet}, 1, 2},
      {{key::kLeft, key::kLeft, key::kRet}, 1, 2},
      {{key::kBs, key::kRet}, 1, 0},
      {{key::kCtrlS, key::kCtrlS, key::kRet}, 1, 2},
      {{key::f(1), key::key_of_char('a'), key::kRet}, 1, 1},
      // changed and then cancelled: the variable holds the change
      {{key::kRight, key::kEsc}, 0, 2},
  };
  for (const Case& c : cases) {
    // Assigning replaces the queue, so keys left by one case cannot leak into the next.
    fe->keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(form_run(form()), c.result);
    EXPECT_EQ(drive, c.drive);
  }
}

// With a single option each step wraps back onto index 0, and the form must still stay open until
// RET.
TEST_F(FormTest, ChoiceWithOneOption) {
  int only = 0;
  FormItem item = FormItem::make_choice("OK?", kOnly, 0, &only);
  std::array<FormItem*, 1> one = {&item};
  fe->push({key::kLeft, key::kRight, key::kSpace, key::kBs, key::kRet});
  EXPECT_EQ(form_run(Form{.column = 3, .row = 6, .width = 30, .items = one}), 1);
  EXPECT_EQ(only, 0);
}

// Leaving the field with up commits AB to the buffer. The Z belongs to a second edit, which ESC
// drops, so a result of 0 does not mean that the buffer is unchanged.
TEST_F(FormTest, EscInATextFieldKeepsTheTextBeforeThatEdit) {
  fe->push({key::kDown});  // into the text field
  fe->type("AB");
  fe->push({key::kUp, key::kDown});  // accepted: "ABSK78A.TBL"
  fe->type("Z");
  fe->push(key::kEsc);
  EXPECT_EQ(form_run(form()), 0);
  EXPECT_STREQ(name.data(), "ABSK78A.TBL");
}

TEST_F(FormTest, ScreenIsTheSameAfterwards) {
  const auto& s = pc98::state();
  // These are copies, while s stays a live view of the machine; comparing the two after each run
  // shows what was not put back.
  auto codes = s.text.code;
  auto attrs = s.text.attr;
  auto fourth = s.graphics.plane[0][pc98::kPlaneFourth];
  for (KeyCode end : {key::kRet, key::kEsc}) {
    fe->push({key::kDown, key::key_of_char('Q'), end});
    form_run(form());
    EXPECT_EQ(s.text.code, codes);
    EXPECT_EQ(s.text.attr, attrs);
    EXPECT_EQ(s.graphics.plane[0][pc98::kPlaneFourth], fourth);
    // If the flag stayed set, a later line_edit outside a form would take up and down as accepting
    // the text.
    EXPECT_EQ(edit_line().in_form, kEditOutsideForm);
  }
}

TEST_F(FormTest, DrawsItemsAndBlankKeys) {
  std::strcpy(name.data(), "ABC");
  // The field is filled from initial and not from the ABC in the buffer.
  items[3].initial = "ABCDEFGHIJKLMNOP";  // longer than the field: cut to 12
  fe->push(key::kRight);
  // The form changes the option, then finds no key to wait for, so the checks below see it open.
  EXPECT_THROW(form_run(form()), pc98::KeysExhausted);
  EXPECT_EQ(row_text(19), std::string(80, ' '));
  EXPECT_EQ(row_text(6, 3, 4), "設定");
  EXPECT_EQ(row_text(7, 3, 21), "ドライブ  A:  B:  C: ");
  // the choice being changed shows its option reversed
  EXPECT_EQ(attr_at(21, 7), attr::kWhite | kChoiceActive);
  // The row starts at column 3 with an 8-cell title and 2 blanks, so A: is at 13, B: at 17 and C:
  // at 21. B: was the initial option and must have lost its highlight.
  EXPECT_EQ(attr_at(17, 7), attr::kWhite);
  EXPECT_EQ(row_text(9, 3, 23), "ファイル  ABCDEFGHIJKL ");
  EXPECT_EQ(attr_at(13, 9), attr::kWhite);
  // inactive choices underline the chosen option
  EXPECT_EQ(row_text(10, 3, 19), "確認  する  しない ");
  EXPECT_EQ(attr_at(9, 10), attr::kWhite | kChoiceInactive);
  EXPECT_EQ(attr_at(15, 10), attr::kWhite);
  // The index is stored as soon as the option changes, without waiting for RET.
  EXPECT_EQ(drive, 2);
}

TEST_F(FormTest, MalformedFormsAnswerWithoutReadingAKey) {
  const auto& s = pc98::state();
  auto codes = s.text.code;
  fe->push(key::kRet);
  // No item has this kind. The form must refuse before it draws or reads, so the queued RET is
  // still there afterwards.
  items[2].kind = 7;
  EXPECT_EQ(form_run(form()), 0);
  EXPECT_EQ(fe->keys.size(), 1u);
  EXPECT_EQ(s.text.code, codes);

  FormItem label = FormItem::make_label("ラベルだけ");
  // With nothing but labels there is no item to take the focus, and the form has to return instead
  // of searching for one.
  std::array<FormItem*, 2> labels_only = {&label, &label};
  EXPECT_EQ(form_run(Form{.column = 3, .row = 6, .width = 30, .items = labels_only}), 0);
  EXPECT_EQ(fe->keys.size(), 1u);
  EXPECT_EQ(s.text.code, codes);
}

}  // namespace
