/*
 * Fills the host directory behind drive A:, reads it into dos_side().list and drives
 * file_list_screen() with queued keys. The checks look at the list itself, at list_cursor and
 * list_top, and at the rows on the screen. Files are made first, then open_root() rebuilds the
 * tree and reads and sorts the root; a file changed after that is not noticed until the directory
 * is read again. Sort order and list format are fields of tx5(), and the order must be set before
 * open_root() if the first reading is to use it. Selections live in the list and last from one
 * screen call to the next, while the cursor starts again at the first entry.
 */
#include "tx5/shell/file_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/tx5/dos_fixture.h"
#include "tx5/shell/tree.h"

using test::attr_at;
using test::row_text;

namespace {

class FileListTest : public test::DosSideTest {
 protected:
  // The tree comes first because current is an index into its nodes, 0 being the root, and
  // read_and_sort() reads the directory of that node. Calling it again also drops the old
  // selection.
  void open_root() {
    rebuild_tree();
    dos_side().current = 0;
    read_and_sort();
  }
  std::string name_at(int i) { return entry_name(i); }
  // Headings are not filled in when the directory is read. read_heading() opens the file on demand
  // and writes the text and the marks around it into the entry.
  std::string heading(int i) {
    FileEntry& e = dos_side().list.entries[static_cast<size_t>(i)];
    read_heading(e);
    return std::string(e.data() + kEntryHeading, kHeadingBytes);
  }
  // The keys go behind whatever is queued already, and the last one has to end the screen.
  int run(std::initializer_list<KeyCode> list) {
    keys(list);
    return file_list_screen(kOriginNormal);
  }
  // Three digits with leading zeros, so that the name order is also the number order and entry i
  // is file i.
  void files(int n) {
    for (int i = 0; i < n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%03d.TXT", i);
      file(name, "x");
    }
  }
};

TEST_F(FileListTest, RecordLayoutOfAnEntry) {
  FileEntry e = make_entry("README.DOC", 1234, pc98::dos_pack_time(1994, 3, 7, 9, 5, 0).date,
                           pc98::dos_pack_time(1994, 3, 7, 9, 5, 0).time, 0x21);
  // The name takes 12 bytes, the size is right-aligned in the next 10, and after a blank the date
  // begins at byte 23. Attribute 0x21 shows as RA, with a dot byte A5h for each flag that is off.
  EXPECT_EQ(std::string(e.data(), 42), "README  .DOC      1234 94/03/07  9:05 RA\xA5\xA5");
  // A new entry holds FFh here until read_heading() puts two blanks or an opening bracket in its
  // place.
  EXPECT_EQ(static_cast<uint8_t>(e[kEntryMark]), 0xFF);
  EXPECT_EQ(e[74], 0);
}

TEST_F(FileListTest, YearsFrom2000OnShowTheirLastTwoDigitsAndSortBytewise) {
  file("OLD.TXT", "a");
  file("NEW.TXT", "b");
  set_time("A:\\OLD.TXT", 1985, 6, 1, 12, 0);
  set_time("A:\\NEW.TXT", 2003, 6, 1, 12, 0);
  tx5().sort_order = 1;
  open_root();
  ASSERT_EQ(dos_side().list.count, 2);
  EXPECT_EQ(name_at(0), "NEW.TXT");  // "03/..." before "85/..."
  EXPECT_EQ(std::string(dos_side().list.entries[0].data() + kEntryDate, 8), "03/06/01");
}

TEST_F(FileListTest, HeadingsMakeControlBytesVisible) {
  // The tab shows as 1Ch, CR LF as 1Fh, and 1Ah ends the text, so "after" never appears. The
  // literal is split because the a of "after" is a hex digit and would be taken into the \x
  // escape.
  file("TAB.TXT",
       "\tABC\r\nnext line\x1A"
       "after");
  file("LF.TXT", "one\ntwo\r\nthree\n");  // a lone LF ends a line as CR LF does
  file("RUN.EXE", "MZ");
  file("WIDE.TXT", std::string(26, 'x') +
                       "\x88\x9F"
                       "yy");  // a kanji at the 27th byte
  // 88h is a lead byte, but 21h cannot follow it: the pair is shown as 81h 7Eh and the control
  // byte 01h as an asterisk. The length 5 counts the bytes exactly.
  file("BAD.TXT", std::string("a\x88\x21"
                              "b\x01",
                              5));
  open_root();
  // In name order the indexes are BAD 0, LF 1, RUN 2, TAB 3 and WIDE 4.
  ASSERT_EQ(dos_side().list.count, 5);
  tx5().sort_order = 2;
  EXPECT_EQ(heading(3), std::string("\x1C"
                                    "ABC\x1F"
                                    "next line") +
                            std::string(13, ' '));
  EXPECT_EQ(heading(2), std::string(27, ' '));
  EXPECT_EQ(std::string(dos_side().list.entries[2].data() + kEntryMark, 2), "  ");
  // The 27 bytes have room for only half of the kanji after 26 letters, so 1Dh is shown instead of
  // a lone lead byte.
  EXPECT_EQ(heading(4), std::string(26, 'x') + "\x1D");
  EXPECT_EQ(heading(1), std::string("one\x1Ftwo\x1Fthree\x1F") + std::string(13, ' '));
  EXPECT_EQ(heading(0), std::string("a\x81\x7E"
                                    "b*") +
                            std::string(22, ' '));
  EXPECT_EQ(std::string(dos_side().list.entries[0].data() + kEntryMark, 2), "\x81\x77");
  EXPECT_EQ(std::string(dos_side().list.entries[0].data() + kEntryClose, 2), "\x81\x78");
}

TEST_F(FileListTest, AVanishedFileHasNoAccessHeading) {
  file("GONE.TXT", "x");
  open_root();
  // Removed after the directory was read: the entry is still in the list, and only opening the
  // file for its heading fails.
  std::filesystem::remove(a / "GONE.TXT");
  EXPECT_EQ(heading(0), "------ アクセス不可 -------");
}

TEST_F(FileListTest, FormatOneMovesByRowsAndStopsOnTheLastRow) {
  files(5);
  tx5().dos_list_format = 1;
  open_root();
  // Two columns, so DOWN adds 2: 0, 2, 4, and the third finds no entry 6.
  EXPECT_EQ(run({key::kDown, key::kDown, key::kDown, key::kEsc}), kScreenEsc);
  EXPECT_EQ(dos_side().list_cursor, 4);
  // Starts from entry 0 again, so three RIGHTs give 3; DOWN would need entry 5.
  EXPECT_EQ(run({key::kRight, key::kRight, key::kRight, key::kDown, key::kEsc}), kScreenEsc);
  EXPECT_EQ(dos_side().list_cursor, 3);  // nothing below 3
  EXPECT_EQ(run({key::kDown, key::kUp, key::kUp, key::kLeft, key::kEsc}), kScreenEsc);
  EXPECT_EQ(dos_side().list_cursor, 0);
}

TEST_F(FileListTest, FormatTwoStopsOnTheLastEntryOfOneRow) {
  files(3);
  tx5().dos_list_format = 2;
  open_root();
  EXPECT_EQ(run({key::kRight, key::kRight, key::kRight, key::kDown, key::kEsc}), kScreenEsc);
  EXPECT_EQ(dos_side().list_cursor, 2);
  EXPECT_EQ(row_text(5, 1, 13), "    F000    .");  // name and dot only
  EXPECT_EQ(row_text(5, 21, 13), "    F001    .");
  // The third column starts at 41, and the entry under the cursor carries an extra attribute bit.
  EXPECT_EQ(attr_at(41, 5), attr::kWhite | 0x04);
}

TEST_F(FileListTest, RollKeysMoveTheViewByRows) {
  files(40);
  tx5().dos_list_format = 1;  // 26 entries a screen
  open_root();
  run({key::kRollUp, key::kRollUp, key::kEsc});
  EXPECT_EQ(dos_side().list_top, 4);
  EXPECT_EQ(dos_side().list_cursor, 4);
  // Each step adds one row of two. It is taken as long as list_top + 26 does not pass 40: 14 + 26
  // = 40 still moves to 16, so the ninth key does nothing.
  run({key::kRollUp, key::kRollUp, key::kRollUp, key::kRollUp, key::kRollUp, key::kRollUp, key::kRollUp, key::kRollUp,
       key::kRollUp, key::kEsc});
  EXPECT_EQ(dos_side().list_top, 16);  // 16 + 26 passes the 40 entries: no further
  EXPECT_EQ(row_text(5, 5, 4), "F016");
  run({key::kRollDown, key::kEsc});
  EXPECT_EQ(dos_side().list_top, 0);
  // HOME: back to the first entry from anywhere.
  run({key::kRollUp, key::kRollUp, key::kRight, key::kClr, key::kEsc});
  EXPECT_EQ(dos_side().list_top, 0);
  EXPECT_EQ(dos_side().list_cursor, 0);
}

TEST_F(FileListTest, AFullPageRollsToABlankRowAndAStepPastTheEndKeepsItsScroll) {
  files(26);
  tx5().dos_list_format = 1;  // exactly one page of 2 x 13
  open_root();
  run({key::kRollUp, key::kEsc});
  EXPECT_EQ(dos_side().list_top, 2);
  EXPECT_EQ(dos_side().list_cursor, 2);
  // From entry 24 a row down passes the end: the cursor stays, the row the
  // step scrolled stays scrolled.
  for (int i = 0; i < 12; ++i) fe->push(key::kCtrlX);
  // CTRL+X goes down a row like DOWN, twelve times from 0 to 24, the last row in view. The refused
  // step has already scrolled the list to top 2, so entry 24 stands on row 5 + 11 = 16.
  fe->push({key::kDown, key::kEsc});
  file_list_screen(kOriginNormal);
  EXPECT_EQ(dos_side().list_top, 2);
  EXPECT_EQ(dos_side().list_cursor, 24);
  EXPECT_EQ(row_text(16, 5, 4), "F024");
}

TEST_F(FileListTest, AListThatShrankUnderTheViewStillStartsItsRowsAtTheFirstColumn) {
  tx5().dos_list_format = 2;  // 4 x 13
  tx5().sort_order = 0;
  // Two rows on, then a sort reads the six files left of sixty.
  const auto shrink_under_the_view = [&](std::initializer_list<KeyCode> then) {
    files(60);
    open_root();
    for (int i = 6; i < 60; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%03d.TXT", i);
      std::filesystem::remove(a / name);
    }
    // The run before left the list in name order, and Shift+f･7 on the order in force would
    // reverse it. From order 0 it selects names in rising order.
    tx5().sort_order = 0;
    // The two steps bring list_top to 8, then the sort reads the directory again and finds six
    // files.
    fe->push({key::kRollUp, key::kRollUp, key::shift_f(7)});
    fe->push(then);
    EXPECT_EQ(run({key::kEsc}), kScreenEsc);
  };
  shrink_under_the_view({});
  EXPECT_EQ(dos_side().list.count, 6);
  // The cursor falls back to the last entry, 5, and the top to the start of its row of four: 4,
  // not 5.
  EXPECT_EQ(dos_side().list_cursor, 5);
  EXPECT_EQ(dos_side().list_top, 4);
  EXPECT_EQ(row_text(5, 5, 4), "F004");
  EXPECT_EQ(row_text(5, 25, 4), "F005");
  // ROLL DOWN goes back a whole row, the cursor with it.
  shrink_under_the_view({key::kRollDown});
  EXPECT_EQ(dos_side().list_top, 0);
  // The cursor moves by the same row of four, from 5 to 1.
  EXPECT_EQ(dos_side().list_cursor, 1);
}

TEST_F(FileListTest, SortKeysToggleTheDirection) {
  file("B.TXT", "1");
  file("A.DOC", "22");
  file("C.BAT", "333");
  set_time("A:\\B.TXT", 1990, 1, 1, 0, 0);
  set_time("A:\\A.DOC", 1991, 1, 1, 0, 0);
  set_time("A:\\C.BAT", 1989, 1, 1, 0, 0);
  open_root();
  // The list is in name order already, so the key for that order reverses it instead of choosing
  // it.
  run({key::shift_f(7), key::kEsc});
  EXPECT_EQ(tx5().sort_descending, 1);
  EXPECT_EQ(name_at(0), "C.BAT");
  EXPECT_EQ(row_text(0, 0, 26), " 一覧表示 ファイル名・逆順");
  run({key::shift_f(7), key::kEsc});
  EXPECT_EQ(tx5().sort_descending, 0);
  EXPECT_EQ(name_at(0), "A.DOC");
  run({key::shift_f(6), key::kEsc});
  EXPECT_EQ(tx5().sort_order, 1);
  EXPECT_EQ(tx5().sort_descending, 0);
  EXPECT_EQ(name_at(0), "C.BAT");
  run({key::shift_f(8), key::kEsc});
  EXPECT_EQ(name_at(0), "C.BAT");  // BAT, DOC, TXT
  // The first press chooses the size with the smallest first, the second reverses it.
  run({key::shift_f(9), key::shift_f(9), key::kEsc});
  EXPECT_EQ(name_at(0), "C.BAT");  // the largest first
  EXPECT_STREQ(sort_name(), "サイズ・大きい順");
  run({key::shift_f(10), key::kEsc});
  EXPECT_EQ(tx5().sort_order, 0);
  // The direction is still 1, as the size order left it.
  EXPECT_EQ(tx5().sort_descending, 1);
}

TEST_F(FileListTest, SelectionNumbersFollowTheOrderOfSelection) {
  files(8);
  tx5().dos_list_format = 0;
  open_root();
  // SPACE selects and steps on by one: 4 is selected with the cursor going to 5, four LEFTs give
  // 1, then from 2 four RIGHTs give 6.
  run({key::kRight, key::kRight, key::kRight, key::kRight, key::kSpace,  // 5th
       key::kLeft, key::kLeft, key::kLeft, key::kLeft, key::kSpace,      // 2nd
       key::kRight, key::kRight, key::kRight, key::kRight, key::kSpace,  // 7th
       key::kEsc});
  // A reference to the live list, so the checks after later runs see the new state.
  const FileList& l = dos_side().list;
  EXPECT_EQ(l.number[4], 1);
  EXPECT_EQ(l.number[1], 2);
  EXPECT_EQ(l.number[6], 3);
  EXPECT_EQ(row_text(6, 1, 4), "  2 ");
  EXPECT_EQ(attr_at(2, 6), attr::kYellow);
  EXPECT_EQ(row_text(2, 53, 25), "    ファイル数 :(  3)/  8");  // right-aligned to column 77
  // Taking out number 2 closes the gap: entry 6 moves from 3 to 2, and selection_at(2), the
  // reverse lookup, finds it there.
  deselect_entry(1);
  EXPECT_EQ(l.number[6], 2);
  EXPECT_EQ(l.selected_count, 2);
  EXPECT_EQ(selection_at(2), 6);
  // INS from the cursor, DEL from the cursor, f･1 and f･2.
  run({key::kRight, key::kRight, key::kRight, key::kRight, key::kRight, key::kIns, key::kEsc});
  EXPECT_EQ(l.selected_count, 4);
  EXPECT_EQ(l.number[5], 3);
  EXPECT_EQ(l.number[7], 4);
  // The cursor is back on entry 0, so DEL from there clears the whole list.
  run({key::kDel, key::kEsc});
  EXPECT_EQ(l.selected_count, 0);
  run({key::f(1), key::kEsc});
  EXPECT_EQ(l.selected_count, 8);
  EXPECT_EQ(l.number[7], 8);
  run({key::f(2), key::kEsc});
  EXPECT_EQ(l.selected_count, 0);
}

TEST_F(FileListTest, AnEmptyListWaitsForRetOrEsc) {
  open_root();
  // The letter is ignored, and in normal mode RET leaves an empty list with the ESC code.
  EXPECT_EQ(run({ch('x'), key::kRet}), kScreenEsc);
  EXPECT_EQ(row_text(5, 1, 20), "ファイルがありません");
  EXPECT_EQ(row_text(3, 1, 23), "ディレクトリ名 : A:\\*.*");
  tx5().normal_mode = 0;
  // In target mode the codes are easy to mix up: RET, which confirms the destination, gives
  // kScreenEnd, and ESC gives kScreenRet.
  EXPECT_EQ(run({key::kRet}), kScreenEnd);
  EXPECT_EQ(run({key::kEsc}), kScreenRet);
}

TEST_F(FileListTest, TargetModeOnlyConfirmsOrCancels) {
  files(2);
  open_root();
  tx5().normal_mode = 0;
  // None of the first three keys may act: f･7 would delete and f･1 would select, hence the checks
  // on the selection and on F000.TXT.
  EXPECT_EQ(run({key::f(7), key::f(1), ch('d'), key::kRet}), kScreenEnd);
  EXPECT_EQ(dos_side().list.selected_count, 0);
  EXPECT_EQ(row_text(19, 0, 20), "受け側の内容を確認し");
  EXPECT_EQ(attr_at(79, 19), attr::kWhiteReverse);
  EXPECT_EQ(run({key::kEsc}), kScreenRet);
  EXPECT_TRUE(std::filesystem::exists(a / "F000.TXT"));
}

TEST_F(FileListTest, TheGuideFollowsTheShiftKeys) {
  files(1);
  open_root();
  fe->shift = pc98::kShiftBit;
  keys({ch('z')});
  fe->push(key::kEsc);
  // The shift layer is drawn before the first key is read; the plain layer
  // comes back after it.
  file_list_screen(kOriginNormal);
  EXPECT_EQ(row_text(19, 3, 7), "+全選択");
  fe->shift = pc98::kCtrlBit;
  list_draw_guide(fe->shift);
  EXPECT_EQ(row_text(19, 3, 7), "P圧縮  ");
  list_draw_guide(pc98::kShiftBit);
  EXPECT_EQ(row_text(19, 3, 7), "X実行  ");
  list_draw_guide(pc98::kGrphBit);
  EXPECT_EQ(row_text(19, 69, 7), "0USR0  ");
  list_draw_guide(0);
  EXPECT_EQ(row_text(19, 69, 7), "JDOS\x1CSK");
}

TEST_F(FileListTest, TwoHundredEntriesAtMost) {
  files(205);
  open_root();
  EXPECT_EQ(dos_side().list.count, 200);
  // read_directory() stops at list.limit, so the same 205 files now give 26 entries.
  dos_side().list.limit = kEntryPreviewMax;
  read_directory("A:\\");
  EXPECT_EQ(dos_side().list.count, 26);
}

TEST_F(FileListTest, FormatZeroShowsTheHeadingAndItsClosingMark) {
  file("NOTE.TXT", "Hello\r\n");
  open_root();
  // ESC alone is enough: the screen reads the headings itself when it draws the list in this
  // format.
  run({key::kEsc});
  EXPECT_EQ(row_text(5, 1, 4), "    ");
  EXPECT_EQ(row_text(5, 5, 12), "NOTE    .TXT");
  EXPECT_EQ(row_text(5, 48, 9), "『Hello\x1F ");
  EXPECT_EQ(row_text(5, 76, 2), "』");
}

TEST_F(FileListTest, FullPathsJoinWithOneBackslash) {
  dir("SUB");
  file("SUB/X.TXT", "1");
  file("SUB/NOEXT", "1");
  rebuild_tree();
  dos_side().current = 1;
  read_and_sort();
  EXPECT_EQ(entry_path(0), "A:\\SUB\\NOEXT");
  EXPECT_EQ(entry_path(1), "A:\\SUB\\X.TXT");
  EXPECT_EQ(join_path("A:\\", "X"), "A:\\X");
  // The last byte, 5Ch, is the second half of a two-byte character and not a separator, so a
  // backslash still has to be added.
  EXPECT_EQ(join_path("A:\\\x95\x5C", "X"), "A:\\\x95\x5C\\X");
}

}  // namespace

namespace {

// A cancelled operation leaves the selection and the cursor as they were, so
// that the next operation acts on the files the user chose.
TEST_F(FileListTest, CancelledOperationsKeepTheSelectionAndTheCursor) {
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}) file(name, "x");
  tx5().dos_list_format = 0;
  struct Cancel {
    const char* what;
    std::vector<KeyCode> keys;
  };
  // The keys begin on the list and end with the ESC that cancels the operation. In the last case
  // the first RET enters the pattern, the second closes the refusal, and ESC leaves the input.
  const std::vector<Cancel> cancels = {
      {"delete", {key::f(7), key::kEsc}},
      {"copy, at the drive selection", {key::f(6), key::kEsc}},
      {"move, at the drive selection", {key::f(9), key::kEsc}},
      {"convert, at the drive selection", {key::f(10), key::kEsc}},
      {"new file", {key::shift_f(3), key::kEsc}},
      {"filter", {key::shift_f(4), key::kEsc}},
      {"filter after a refused pattern", {key::shift_f(4), ch('Z'), key::kRet, key::kRet, key::kEsc}},
  };
  for (const Cancel& cancel : cancels) {
    SCOPED_TRACE(cancel.what);
    open_root();
    // B.TXT and C.TXT selected, the cursor left on D.TXT.
    keys({key::kRight, key::kSpace, key::kSpace});
    for (KeyCode k : cancel.keys) keys({k});
    // A second ESC, which leaves the list screen once the operation has been cancelled.
    keys({key::kEsc});
    file_list_screen(kOriginNormal);
    const FileList& l = dos_side().list;
    EXPECT_EQ(l.count, 5);
    EXPECT_EQ(l.selected_count, 2);
    EXPECT_EQ(name_at(selection_at(1)), "B.TXT");
    EXPECT_EQ(name_at(selection_at(2)), "C.TXT");
    EXPECT_EQ(name_at(dos_side().list_cursor), "D.TXT");
  }
  // Nothing selected: the cancel does not leave the cursor's file selected.
  open_root();
  // With nothing selected the delete acts on the file under the cursor, C.TXT, so the cancel must
  // not leave that file marked.
  run({key::kRight, key::kRight, key::f(7), key::kEsc, key::kEsc});
  EXPECT_EQ(dos_side().list.selected_count, 0);
  EXPECT_EQ(name_at(dos_side().list_cursor), "C.TXT");
  // The delete after a cancelled one deletes what was chosen, nothing else.
  open_root();
  // One RET confirms the delete for both files. D.TXT, where the cursor stood, must survive
  // because there was a selection.
  run({key::kRight, key::kSpace, key::kSpace, key::f(7), key::kEsc, key::f(7), key::kRet, key::kEsc});
  EXPECT_TRUE(std::filesystem::exists(a / "A.TXT"));
  EXPECT_FALSE(std::filesystem::exists(a / "B.TXT"));
  EXPECT_FALSE(std::filesystem::exists(a / "C.TXT"));
  EXPECT_TRUE(std::filesystem::exists(a / "D.TXT"));
}

}  // namespace
