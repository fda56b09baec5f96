/*
 * Drives the SK-side file list on an emulated machine with a floppy image and checks the result in
 * the list state and on the text screen. Most cases put files on the image, call boot(), queue
 * keys on the scripted frontend and then run SkSideEntry, which reads those keys until one ends
 * the screen. Files therefore go in before boot(), and the ending key must be queued before the
 * call. Each entry starts again at the first file with nothing selected, while settings such as
 * sort order and list format stay in tx5() between entries. A few cases skip the screen and call
 * the list functions directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "pc98/display/test_frontend.h"
#include "skfloppy/disk.h"
#include "tests/tx5/sk_fixture.h"
#include "toolkit/keyboard.h"
#include "tx5/shell/screens.h"
#include "tx5/skside/sk_list.h"

using sktest::row;
using sktest::SkFloppyTest;
using test::attr_at;

namespace {

// Building the string from data() stops at the first NUL, so only the displayed text is compared;
// the slot and preview bytes of the same array are read by index instead.
std::string entry_text(int i) { return std::string(sk_list().entries[static_cast<size_t>(i)].data()); }

TEST_F(SkFloppyTest, FreshFloppyShowsNoFilesAndTheWholeDataAreaFree) {
  boot();
  fe->push(key::kEsc);
  EXPECT_EQ(SkSideEntry(kOriginNormal), 0);
  EXPECT_EQ(row(5, 1, 20), "ファイルがありません");
  EXPECT_EQ(row(3, 58, 20), "  空き容量 :  962 KB");
  EXPECT_EQ(row(3, 1, 23), "　ボリューム名 : VOL001");
  EXPECT_EQ(row(0, 63, 17), "   【ＳＫモード】");
  EXPECT_EQ(tx5().medium_kind, kMediumSk);
}

// Result 2 means the current drive holds no SK floppy. A directory drive and a missing image both
// give it, and neither waits for a key, so none is queued.
TEST_F(SkFloppyTest, ADosDriveOrAnUnformattedFloppyIsNoSkSide) {
  boot();
  tx5().current_drive = 0;  // A: is a directory
  EXPECT_EQ(SkSideEntry(kOriginNormal), 2);
  EXPECT_EQ(tx5().medium_kind, kMediumDos);
  std::filesystem::remove(image_path);
  pc98::disk_forget_images();
  tx5().current_drive = 1;
  EXPECT_EQ(SkSideEntry(kOriginNormal), 2);
}

// Sizes come from the extent, both ends included, at 256 bytes a sector: 53 to 78 is 26 sectors,
// or 6656 bytes. The entries stay in slot order here, so entry 1 is slot 1, where attribute 3
// shows as the F in the fourth attribute column.
TEST_F(SkFloppyTest, EntriesCarryTheLabelFieldsInTheirColumns) {
  add_file(0, "MANU0001-01", 53, 78, 3, "261222");
  add_file(1, "AB-1", 79, 79);
  add_file(2, "PLAIN", 80, 81);
  skfloppy::LabelSlot(img, 1).set_attribute(3, true);
  boot();
  tx5().sort_order = 0;
  SkSortList();
  ASSERT_EQ(sk_list().count, 3);
  // name, ext, count, attributes (blank shows "･"), date, size, preview state
  EXPECT_EQ(entry_text(0).substr(0, 41), "MANU0001-01 (03) KS･･   26/12/22    6656 ");
  // The extension is right-aligned in two cells, so "AB-1" lists as "AB      - 1" and its display
  // name becomes "AB- 1".
  EXPECT_EQ(entry_text(1).substr(0, 17), "AB      - 1 (00) ");
  EXPECT_EQ(entry_text(1).substr(17, 4), "･S･F");
  EXPECT_EQ(entry_text(2).substr(0, 11), "PLAIN      ");  // no "-" without extension
  // 0xFF is the mark of a preview not yet tried. The cast is needed because a signed char would
  // compare as -1.
  EXPECT_EQ(static_cast<uint8_t>(sk_list().entries[0][sk_entry::kPreviewMark]), 0xFF);
  EXPECT_EQ(sk_list().entries[1][sk_entry::kSlot], 1);
  EXPECT_EQ(sk_list().used_total, (26 + 1 + 2) * 256);
  EXPECT_EQ(sk_entry_display_name(1), "AB- 1");
}

// A name of one letter followed by NULs and an extent start that is no number must still give one
// list line. The unprintable cells show as "*", the size falls back to 0, and the free space reads
// 962 KB as on an empty floppy.
TEST_F(SkFloppyTest, GarbageLabelsListWithoutBreakingTheScreen) {
  skfloppy::SkName odd{};
  odd.fill('\0');
  odd[0] = 'X';
  put_name(0, odd, 53, 53);
  skfloppy::LabelSlot(img, 0).set_field(skfloppy::label::kExtentBegin, "AB?DE");
  boot();
  fe->push(key::kEsc);
  EXPECT_EQ(SkSideEntry(kOriginNormal), 0);
  EXPECT_EQ(sk_list().count, 1);
  EXPECT_EQ(row(5, 5, 11), "X*******-**");
  EXPECT_EQ(entry_text(0).substr(33, 7), "      0");
  EXPECT_EQ(row(3, 71, 4), " 962");
}

// The three files differ in every key: BBB has 8 sectors, AAA 1 and CCC 2, and the dates run CCC,
// BBB, AAA from oldest to newest. Pressing the key of the current order again reverses it, while
// changing to another order starts ascending.
TEST_F(SkFloppyTest, SortKeysToggleTheirDirectionAndCaption) {
  add_file(0, "BBB", 53, 60, 0, "250101");
  add_file(1, "AAA", 61, 61, 0, "260101");
  add_file(2, "CCC", 62, 63, 0, "240101");
  boot();
  tx5().sort_order = 0;
  fe->push({key::shift_f(7)});
  fe->push({key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(row(0, 1, 26), "一覧表示 ファイル名・ABC順");
  EXPECT_EQ(sk_entry_display_name(0), "AAA");
  fe->push({key::shift_f(7), key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(row(0, 10, 16), "ファイル名・逆順");
  EXPECT_EQ(sk_entry_display_name(0), "CCC");
  fe->push({key::shift_f(9), key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(row(0, 10, 8), "整列なし");
  // Turning sorting off leaves the direction flag set, yet the size order chosen next still starts
  // with the smallest file.
  EXPECT_EQ(tx5().sort_descending, 1);
  EXPECT_EQ(sk_entry_display_name(0), "BBB");  // slot order
  fe->push({key::shift_f(8), key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(row(0, 10, 16), "サイズ・小さい順");
  EXPECT_EQ(sk_entry_display_name(0), "AAA");
  // The first press selects the date order, the second turns it round to newest first.
  fe->push({key::shift_f(6), key::shift_f(6), key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(row(0, 10, 14), "日付・新しい順");
  EXPECT_EQ(sk_entry_display_name(0), "AAA");
  EXPECT_EQ(sk_entry_display_name(2), "CCC");
}

TEST_F(SkFloppyTest, SelectionNumbersFollowTheOrderOfSelecting) {
  add_files(5);
  boot();
  SkSortList();
  sk_select(2);
  sk_select(0);
  sk_select(1);
  EXPECT_EQ(sk_list().marks[2].number, 1);
  EXPECT_EQ(sk_list().marks[0].number, 2);
  EXPECT_EQ(sk_list().marks[1].number, 3);
  // Removing number 1 closes the gap: the numbers behind it each drop by one, so they keep running
  // from 1 to selected_count.
  sk_deselect(2);
  EXPECT_EQ(sk_list().marks[0].number, 1);
  EXPECT_EQ(sk_list().marks[1].number, 2);
  EXPECT_EQ(sk_list().selected_count, 2);
  EXPECT_EQ(sk_index_of_number(2), 1);

  // On screen: SPACE selects and steps on; the number leads the cell in green.
  fe->push({key::kRight, key::kRight, key::kSpace, key::kLeft, key::kLeft, key::kLeft, key::kSpace});
  // Traced from an empty selection: two steps right reach entry 2, SPACE makes it number 1 and
  // moves to entry 3, three steps left reach entry 0, and SPACE makes that number 2 and leaves the
  // cursor on entry 1.
  fe->push({key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(row(5, 1, 4), "  2 ");
  EXPECT_EQ(row(7, 1, 4), "  1 ");
  // attr_at takes column then row, the reverse of row(), which takes row, column and width.
  EXPECT_EQ(attr_at(1, 7), attr::kGreen);
  EXPECT_EQ(attr_at(1, 6), attr::kWhite | 0x04);  // cursor on the second file
  EXPECT_EQ(row(2, 58, 20), "ファイル数 : ( 2)/ 5");
}

TEST_F(SkFloppyTest, InsDelAndTheSelectAllKeys) {
  add_files(6);
  boot();
  // INS selects from the cursor to the end of the list, here entries 2 to 5, numbered 1 to 4.
  fe->push({key::kDown, key::kDown, key::kIns, key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(sk_list().selected_count, 4);
  EXPECT_EQ(sk_list().marks[2].number, 1);
  EXPECT_EQ(sk_list().marks[5].number, 4);
  // The cursor is back at entry 0, so INS takes all six; DEL at entry 4 then drops entries 4 and
  // 5.
  fe->push({key::kIns, key::kDown, key::kDown, key::kDown, key::kDown, key::kDel, key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(sk_list().selected_count, 4);
  fe->push({key::f(1), key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(sk_list().selected_count, 6);
  fe->push({key::f(1), key::f(2), key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(sk_list().selected_count, 0);
}

TEST_F(SkFloppyTest, CursorStaysAtTheEndsOfTheList) {
  add_files(1);
  boot();
  fe->push({key::kRight, key::kDown, key::kLeft, key::kUp, key::kRollUp, key::kRollDown, key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(sk_list().cursor, 0);
  EXPECT_EQ(sk_list().top, 0);
}

TEST_F(SkFloppyTest, AFullPageDoesNotRollAndAStepPastTheEndDoesNotScroll) {
  add_files(26);
  boot();
  tx5().sk_list_format = 1;  // exactly one page of 2 x 13
  fe->push({key::kRollUp, key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(sk_list().top, 0);
  EXPECT_EQ(sk_list().cursor, 0);
  // In two columns a step down adds 2, so twelve steps reach entry 24 on the last row. One more
  // would be entry 26, past the end, and must move neither cursor nor view.
  for (int i = 0; i < 12; ++i) fe->push(key::kCtrlX);
  fe->push({key::kDown, key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(sk_list().top, 0);
  EXPECT_EQ(sk_list().cursor, 24);
}

TEST_F(SkFloppyTest, SeventyOneFilesInEveryFormat) {
  add_files(71);
  boot();
  // Format 2: four columns of 20 cells; the window holds 13 rows of them.
  tx5().sk_list_format = 2;
  fe->push({key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(sk_list().count, 71);
  EXPECT_EQ(row(2, 58, 20), "ファイル数 :      71");
  EXPECT_EQ(row(5, 1, 16), "    FILE0001    ");
  EXPECT_EQ(row(5, 61, 16), "    FILE0004    ");
  EXPECT_EQ(row(17, 61, 16), "    FILE0052    ");
  // ↓ to the last row: the view scrolls a row at a time; ↓ past the end stays.
  for (int i = 0; i < 20; ++i) fe->push(key::kDown);
  fe->push(key::kEsc);
  SkSideEntry(kOriginNormal);
  // 71 files in four columns make 18 rows, the last starting at entry 17 * 4 = 68. With 13 rows
  // visible the top row is row 5, entry 20. The last row holds three files, so its fourth cell is
  // blank.
  EXPECT_EQ(sk_list().cursor, 68);
  EXPECT_EQ(sk_list().top, 20);
  EXPECT_EQ(row(17, 41, 16), "    FILE0071    ");
  EXPECT_EQ(row(17, 61, 19), std::string(19, ' '));

  // Format 1: two columns of 40; ROLL UP moves view and cursor together.
  tx5().sk_list_format = 1;
  fe->push({key::kRollUp, key::kRollUp, key::kEsc});
  SkSideEntry(kOriginNormal);
  // Each ROLL UP moves one row of two files, so two of them put FILE0005 at the top.
  EXPECT_EQ(sk_list().top, 4);
  EXPECT_EQ(sk_list().cursor, 4);
  EXPECT_EQ(row(5, 1, 37), "    FILE0005    (00) ･S･･   26/12/22 ");
  EXPECT_EQ(row(5, 41, 12), "    FILE0006");
  fe->push({key::kRight, key::kClr, key::kEsc});  // HOME: the first file again
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(sk_list().top, 0);
  EXPECT_EQ(sk_list().cursor, 0);

  // f･4 goes on to the next format: 1 -> 2 -> 0.
  fe->push({key::f(4), key::f(4), key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(tx5().sk_list_format, 0);
  EXPECT_EQ(row(5, 1, 78).substr(0, 45), "    FILE0001    (00) ･S･･   26/12/22     256 ");
}

TEST_F(SkFloppyTest, PreviewsStayBlankWithoutTheConverterAndAreLoadedOnce) {
  add_files(2);
  boot();
  // Zero turns the previews on; with the value boot() leaves, they are not drawn, as the next test
  // shows.
  env_record().sk_list_header = 0;
  tx5().sk_list_format = 0;
  fe->push(key::kEsc);
  SkSideEntry(kOriginNormal);
  // The converter cannot be run here: brackets around blanks.
  EXPECT_EQ(row(5, 46, 2), "【");
  EXPECT_EQ(row(5, 48, 29), std::string(29, ' '));
  EXPECT_EQ(row(5, 77, 2), "】");
  // The mark has left 0xFF although no text could be loaded, so a failed preview also counts as
  // tried.
  EXPECT_NE(static_cast<uint8_t>(sk_list().entries[1][sk_entry::kPreviewMark]), 0xFF);
}

TEST_F(SkFloppyTest, PreviewsLeftOutByTheSetting) {
  add_files(1);
  boot();
  tx5().sk_list_format = 0;
  fe->push(key::kEsc);
  SkSideEntry(kOriginNormal);
  // The same 33 cells as above, two brackets of 2 and 29 of text, are now blank without brackets.
  EXPECT_EQ(row(5, 46, 33), std::string(33, ' '));
}

// As a destination the list returns 3 for RET and 1 for ESC. It reports its medium in target_kind
// only, because medium_kind still describes the source.
TEST_F(SkFloppyTest, TargetModeAcceptsWithRetAndGoesBackWithEsc) {
  add_files(2);
  boot();
  tx5().normal_mode = 0;
  tx5().list_height = 4;
  tx5().medium_kind = kMediumDos;
  fe->push(key::f(7));  // ignored in target mode
  fe->push(key::kRet);
  EXPECT_EQ(SkSideEntry(kOriginTarget), 3);
  EXPECT_EQ(tx5().target_kind, kMediumSk);
  EXPECT_EQ(row(19, 0, 54), "受け側の内容を確認してリターンを押して下さい. <ESC>中止");
  EXPECT_EQ(row(0, 64, 16), "【ＤＯＳ→ＳＫ】");
  EXPECT_EQ(row(11, 0, 5), "  ■ ");
  EXPECT_EQ(attr_at(2, 11), attr::kGreen);
  fe->push(key::kEsc);
  EXPECT_EQ(SkSideEntry(kOriginTarget), 1);
  EXPECT_EQ(tx5().medium_kind, kMediumDos);  // the source's kind stays

  // An empty floppy as destination: RET accepts, ESC goes back.
  img = sktest::Image{};
  skfloppy::fresh_volume(img, "EMPTY");
  // The new image needs another boot(), and the target mode settings are made again after it.
  boot();
  tx5().normal_mode = 0;
  tx5().list_height = 4;
  fe->push(key::kRet);
  EXPECT_EQ(SkSideEntry(kOriginTarget), 3);
  fe->push(key::kEsc);
  EXPECT_EQ(SkSideEntry(kOriginTarget), 1);
}

TEST_F(SkFloppyTest, SavedListStateComesBackWhole) {
  add_files(4);
  boot();
  SkSortList();
  sk_select(3);
  sk_select(1);
  const SkListState saved = sk_list();
  // A destination floppy read into the image and listed.
  skfloppy::LabelSlot(skfloppy::shared_index_image(), 1).set_name(*skfloppy::sk_name_from_display("OTHER"));
  // Rebuilding reads the names from the shared index image and drops the selection.
  SkBuildList();
  EXPECT_EQ(sk_entry_display_name(1), "OTHER");
  EXPECT_EQ(sk_list().selected_count, 0);
  // The assignment brings back entries, marks and numbers together, but leaves the index image
  // alone, which still holds OTHER.
  sk_list() = saved;
  EXPECT_EQ(sk_list().selected_count, 2);
  EXPECT_EQ(sk_index_of_number(1), 3);
  EXPECT_EQ(sk_entry_display_name(sk_index_of_number(2)), "FILE0002");
}

TEST_F(SkFloppyTest, ModifierLayersFollowTheShiftState) {
  add_files(1);
  boot();
  SkSortList();
  sk_draw_labels(SkLabelSet::kPlain);
  EXPECT_EQ(row(19, 3, 7), "+全選択");
  EXPECT_EQ(row(19, 69, 3), "JSK");
  EXPECT_EQ(test::code_at(72, 19), 0x1C);
  EXPECT_FALSE(sk_follow_modifiers());
  // Each case needs labels different from the case before, since only a change returns true. SHIFT
  // wins when CTRL is held too. The last literal is split because "\x1C" followed by D would be
  // read as one longer hex escape.
  struct Case {
    uint8_t held;
    const char* f1;
    const char* f10;
  } cases[] = {{pc98::kShiftBit, "Vラベル", "K文字数"},
               {pc98::kCtrlBit, "S書込み", "       "},
               {pc98::kShiftBit | pc98::kCtrlBit, "Vラベル", "K文字数"},
               {pc98::kGrphBit, "       ", "       "},
               {0, "+全選択",
                "JSK\x1C"
                "DOS"}};
  for (const Case& c : cases) {
    fe->shift = c.held;
    EXPECT_TRUE(sk_follow_modifiers()) << int{c.held};
    EXPECT_FALSE(sk_follow_modifiers());  // drawn once per change
    EXPECT_EQ(row(19, 3, 7), c.f1);
    EXPECT_EQ(row(19, 69, 7), c.f10);
  }
  // A key waiting is answered at once.
  fe->shift = pc98::kShiftBit;
  fe->push(key::shift_f(1));
  EXPECT_EQ(SkKeyWait(), key::shift_f(1));
  // CTRL let go while a message held the keys: the labels follow before
  // the next key, even one already waiting.
  sk_draw_labels(SkLabelSet::kCtrl);
  fe->shift = 0;
  fe->push(key::kDown);
  EXPECT_EQ(SkKeyWait(), key::kDown);
  EXPECT_EQ(row(19, 3, 7), "+全選択");
}

// Separators, drive colons, wildcards, control codes, ".." and the empty name are refused. The
// second Shift-JIS byte of 表 is 5Ch, the code of a backslash, so the check must step over
// double-byte characters as pairs; half-width kana lie above 7Fh and must not pass for control
// codes.
TEST(SkSafeDosName, RefusesNamesThatWouldChangeAPath) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {{"MANU0001-01", true}, {"AB- 1", true}, {"..", false},  {"A\\B", false},
               {"A/B", false},        {"C:X", false},  {"A*", false},  {"A?", false},
               {"A\x01", false},      {"", false},     {"表-1", true}, {"ｶﾅ", true}};
  for (const Case& c : cases) EXPECT_EQ(sk_safe_dos_name(c.name), c.safe) << c.name;
}

}  // namespace

namespace {

// ESC at the question or at the destination's drive selection leaves the
// selection and the cursor as they were.
TEST_F(SkFloppyTest, CancelledOperationsKeepTheSelectionAndTheCursor) {
  add_files(5);
  boot();
  fe->push({key::kRight, key::kSpace, key::kSpace});  // the second and third, cursor on the fourth
  // Every operation must take exactly one ESC. If one took none, that ESC would end the list early
  // and the later keys would go untested.
  fe->push({key::f(7), key::kEsc, key::f(6), key::kEsc, key::f(9), key::kEsc, key::f(10), key::kEsc});
  fe->push({key::shift_f(3), key::kEsc, key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(sk_list().count, 5);
  EXPECT_EQ(sk_list().selected_count, 2);
  EXPECT_EQ(sk_index_of_number(1), 1);
  EXPECT_EQ(sk_index_of_number(2), 2);
  EXPECT_EQ(sk_list().cursor, 3);
  // Nothing selected: the cursor's file, taken for the question, is let go.
  sk_clear_marks();
  fe->push({key::kRight, key::kRight, key::kRight, key::f(7), key::kEsc, key::f(6), key::kEsc, key::kEsc});
  SkSideEntry(kOriginNormal);
  EXPECT_EQ(sk_list().selected_count, 0);
  EXPECT_EQ(sk_list().cursor, 3);
}

}  // namespace
