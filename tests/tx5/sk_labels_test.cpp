#include "tx5/skside/sk_labels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "pc98/disk/image_store.h"
#include "pc98/display/test_frontend.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "tests/tx5/sk_fixture.h"
#include "toolkit/keyboard.h"
#include "tx5/skside/sk_list.h"

using sktest::row;
using sktest::SkFloppyTest;

namespace {

// The rename editor opens holding the current name, so a bare return enters that name again. Typed
// text has to follow this key, or it would mix with the old contents.
constexpr char kClear = 0x19;  // CTRL+Y empties the line editor

class SkLabels : public SkFloppyTest {
 protected:
  // Lists the floppy in slot order.
  void list() {
    tx5().sort_order = 0;
    SkSortList();
  }
  sktest::Image shared() const {
    sktest::Image copy;
    auto index = skfloppy::shared_index_image();
    std::copy(index.begin(), index.end(), copy.begin());
    return copy;
  }
  // Messages shown on row 19, in order (each answered by a pushed key).
  std::string message_row() const { return row(19); }
  // Another program adds a file once the list has been read.
  void another_program_adds_a_file() {
    add_file(3, "NEWFILE", 60, 61);
    sktest::Image e = img;
    skfloppy::to_ebcdic(e);
    std::fstream f(image_path, std::ios::in | std::ios::out | std::ios::binary);
    f.write(reinterpret_cast<const char*>(e.data()), static_cast<std::streamsize>(e.size()));
  }
  bool any_message_holds(const std::string& text) const {
    for (const std::string& m : fe->rows)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(SkLabels, DeletingCompactsTheLabelsInTheirOldOrder) {
  add_files(5);
  boot();
  list();
  // Entries 3 and 1 are FILE0004 and FILE0002. The labels left in slots 0, 2 and 4 move up to 0, 1
  // and 2.
  sk_select(3);
  sk_select(1);
  fe->push(key::kRet);  // confirm
  EXPECT_EQ(SkDeleteFiles(), 1);
  const auto back = on_floppy();
  EXPECT_EQ(slot_text(back, 0, 5, 8), "FILE0001");
  EXPECT_EQ(slot_text(back, 1, 5, 8), "FILE0003");
  EXPECT_EQ(slot_text(back, 2, 5, 8), "FILE0005");
  // FILE0005 moved from slot 4 to slot 2. Its old slot must be zeroed, or the same data would have
  // two labels.
  for (int s = 3; s < skfloppy::kSlotCount; ++s) EXPECT_TRUE(slot_zero(back, s)) << s;
  // The volume label is untouched.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()) + 768, 10), "VOL1VOL001");
}

int g_landings = 0;
// Counts a single step of the write. Labels written one by one would pass it several times and
// push the count above 1.
bool count_landing(const char* step) {
  if (std::string(step) == "journal-synced") ++g_landings;
  return true;
}

TEST_F(SkLabels, ADeleteOfSeveralFilesAndADisplayOrderWriteEachLandAsOne) {
  const char* names[] = {"CCC", "AAA", "DDD", "BBB", "EEE"};
  for (int i = 0; i < 5; ++i) add_file(i, names[i], 53 + i, 53 + i);
  boot();
  list();
  sk_select(4);  // EEE and DDD
  sk_select(2);
  pc98::set_landing_hook(count_landing);
  fe->push(key::kRet);
  EXPECT_EQ(SkDeleteFiles(), 1);
  EXPECT_EQ(g_landings, 1);
  // Order 2 sorts by name. The delete left CCC, AAA and BBB in slots 0 to 2, so AAA, BBB and CCC
  // go into those same slots.
  tx5().sort_order = 2;
  SkSortList();
  // The delete has already counted one landing; the check below is for the order write alone.
  g_landings = 0;
  fe->push(key::kRet);
  EXPECT_EQ(SkWriteDisplayOrder(), 1);
  pc98::set_landing_hook(nullptr);
  EXPECT_EQ(g_landings, 1);
  const auto back = on_floppy();
  EXPECT_EQ(slot_text(back, 0, 5, 3), "AAA");
  EXPECT_EQ(slot_text(back, 1, 5, 3), "BBB");
  EXPECT_EQ(slot_text(back, 2, 5, 3), "CCC");
  EXPECT_TRUE(slot_zero(back, 3));
}

TEST_F(SkLabels, DeletingTheOnlyFileLeavesEveryslotZeroAndAnEmptyList) {
  add_file(0, "ONLY", 53, 60);
  boot();
  // f･7 with nothing selected takes the cursor's file; then the empty list.
  fe->push({key::f(7), key::kRet, key::kEsc});
  EXPECT_EQ(SkSideEntry(kOriginNormal), 0);
  const auto back = on_floppy();
  for (int s = 0; s < skfloppy::kSlotCount; ++s) EXPECT_TRUE(slot_zero(back, s)) << s;
  EXPECT_EQ(row(5, 1, 20), "ファイルがありません");
  EXPECT_EQ(row(3, 71, 4), " 962");
}

TEST_F(SkLabels, CancelledDeleteChangesNothing) {
  add_files(2);
  boot();
  list();
  sk_select(0);
  fe->push(key::kEsc);
  // Backing out at the question gives 0. A confirmed delete that then fails on the floppy still
  // gives 1, as the next test shows.
  EXPECT_EQ(SkDeleteFiles(), 0);
  EXPECT_EQ(on_floppy(), img);
}

TEST_F(SkLabels, DeleteOnAWriteProtectedFloppyPutsTheImageBack) {
  add_files(3);
  boot();
  list();
  ::chmod(image_path.c_str(), 0444);
  // Makes the disk layer open the image file again, so that the next write meets the read-only
  // mode.
  pc98::disk_forget_images();
  const auto before = shared();
  sk_select(1);
  // confirm; the retry dialog of 70h: RET tries again, ESC gives up; then
  // the "cannot delete" notice.
  fe->push({key::kRet, key::kRet, key::kEsc, key::kRet});
  EXPECT_EQ(SkDeleteFiles(), 1);
  EXPECT_EQ(shared(), before);
  EXPECT_EQ(on_floppy(), img);
  // The count matches the four dialogs answered: the confirmation, the retry question twice and
  // the notice.
  EXPECT_EQ(fe->bells, 4);
  // The list rebuilt from the image still holds the file.
  SkSortList();
  EXPECT_EQ(sk_list().count, 3);
  // A later change that does land carries only itself.
  ::chmod(image_path.c_str(), 0644);
  pc98::disk_forget_images();
  // Deleting by name asks no question, so no key is queued. If the failed delete had left its
  // change in the shared image, this write would carry it along and FILE0002 would be gone from
  // slot 1.
  EXPECT_EQ(SkDeleteLabel('B', "FILE0003"), 1);
  const auto back = on_floppy();
  EXPECT_EQ(slot_text(back, 1, 5, 8), "FILE0002");
  EXPECT_EQ(slot_text(back, 0, 5, 8), "FILE0001");
  EXPECT_TRUE(slot_zero(back, 2));
}

TEST_F(SkLabels, WriteProtectedFlowShowsTheMessagesOfTheParts) {
  add_files(2);
  boot();
  list();
  ::chmod(image_path.c_str(), 0444);
  pc98::disk_forget_images();
  sk_select(1);
  fe->push({key::kRet, key::kEsc, key::kRet});
  EXPECT_EQ(SkDeleteFiles(), 1);
  EXPECT_TRUE(shown_message("選択されたファイルを削除します<ESC>中止"));
  EXPECT_TRUE(shown_message("フロッピー書込み禁止          ドライブ B: <ESC>中止  <RET>もう一度"));
  EXPECT_TRUE(shown_message("1 FILE0002 は削除できません"));
  EXPECT_EQ(SkFindLabel("FILE0002"), 1);
}

TEST_F(SkLabels, DeleteOfAMissingNameSaysSo) {
  add_files(1);
  boot();
  fe->push(key::kRet);
  EXPECT_EQ(SkDeleteLabel('B', "NOSUCH"), 0);
  EXPECT_TRUE(shown_message("ファイルが見つかりません"));
  EXPECT_EQ(on_floppy(), img);
}

TEST_F(SkLabels, RenameStoresAOneCharacterExtensionRightAligned) {
  add_file(0, "MANU0001-01", 53, 60);
  add_file(1, "OTHER", 61, 62);
  boot();
  list();
  fe->type(std::string(1, kClear) + "manu0001-1\r");
  EXPECT_EQ(SkRenameFile(0), 1);
  const auto back = on_floppy();
  // Stored names have eight columns for the name and two for the extension, without the hyphen.
  // "manu0001-1" is raised to upper case and its "1" becomes " 1".
  EXPECT_EQ(slot_text(back, 0, 5, 10), "MANU0001 1");
  EXPECT_EQ(slot_text(back, 1, 5, 10), "OTHER     ");
}

TEST_F(SkLabels, RenameRefusesItsOwnNameAndDuplicatesInStoredForm) {
  add_file(0, "AB-1", 53, 53);  // stored "AB      " " 1"
  add_file(1, "CD", 54, 54);
  boot();
  list();
  // Own name, then "ab-1 " typed as another file's new name (the same label
  // once the extension is right-aligned), then ESC: each refusal is a
  // message answered with RET.
  fe->type("\r");
  fe->push(key::kRet);
  fe->type(std::string(1, kClear) + "ab-1\r");
  fe->push(key::kRet);
  fe->push(key::kEsc);
  EXPECT_EQ(SkRenameFile(1), 0);
  EXPECT_EQ(on_floppy(), img);
  EXPECT_EQ(fe->bells, 2);
  EXPECT_TRUE(shown_message("ファイル名変更ができません. 再入力して下さい"));
}

TEST_F(SkLabels, RenameOnAWriteProtectedFloppyStaysInTheEditor) {
  add_file(0, "OLD", 53, 53);
  boot();
  list();
  ::chmod(image_path.c_str(), 0444);
  pc98::disk_forget_images();
  const auto before = shared();
  // new name, ESC in the retry dialog, RET on the refusal, ESC in the editor
  fe->type(std::string(1, kClear) + "NEW\r");
  fe->push({key::kEsc, key::kRet, key::kEsc});
  // A refused rename goes back to the editor, so the last ESC is what ends the call.
  EXPECT_EQ(SkRenameFile(0), 0);
  EXPECT_EQ(shared(), before);
  EXPECT_EQ(on_floppy(), img);
}

TEST_F(SkLabels, AttributesCountAndDateGoIntoTheLabel) {
  add_file(0, "ATTR", 53, 53, 0, "261222");
  boot();
  list();
  // count 07, 校 on (SPACE on K), date 250131; RET applies.
  fe->type("07 ");
  // Three steps right take the cursor past the remaining attributes to the date.
  fe->push({key::kRight, key::kRight, key::kRight});
  fe->type("250131\r");
  EXPECT_EQ(SkEditAttributes(0), 1);
  const auto back = on_floppy();
  EXPECT_EQ(slot_text(back, 0, 15, 2), "07");
  EXPECT_EQ(slot_text(back, 0, 47, 6), "250131");
  // The attribute is stored as its own letter in column 17, right behind the two digits of the
  // count.
  EXPECT_EQ(back[static_cast<size_t>(skfloppy::slot_offset(0) + 17)], 'K');
}

TEST_F(SkLabels, VolumeNameRules) {
  struct Case {
    const char* typed;
    bool accepted;
    const char* stored;
  } cases[] = {{"A", true, "A     "},     {"AB12", true, "AB12  "},  {"z99999", true, "Z99999"},
               {"1ABC", false, "VOL001"}, {"ab-c", false, "VOL001"}, {"", false, "VOL001"}};
  for (const Case& c : cases) {
    boot();
    list();
    fe->type(std::string(1, kClear) + c.typed + "\r");
    if (!c.accepted) fe->push({key::kRet, key::kEsc});  // the refusal, then ESC
    fe->rows.clear();
    EXPECT_EQ(SkChangeVolumeName(), c.accepted ? 1 : 0) << c.typed;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(on_floppy().data()) + 772, 6), c.stored) << c.typed;
    EXPECT_EQ(std::string(sk_list().volume_name.data()), c.stored) << c.typed;
    EXPECT_EQ(shown_message("ボリューム名が間違っています <RET>再入力"), !c.accepted) << c.typed;
  }
}

TEST_F(SkLabels, DataTypeIsUpperCasedAndPadded) {
  boot();
  list();
  fe->type(std::string(1, kClear) + "xyz\r");
  EXPECT_EQ(SkChangeDataType(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(on_floppy().data()) + 768 + 37, 4), "XYZ ");
  EXPECT_EQ(std::string(sk_list().data_type.data()), "XYZ ");
}

TEST_F(SkLabels, DisplayOrderIsWrittenIntoTheSameSlots) {
  add_file(0, "CCC", 53, 53);
  add_file(2, "AAA", 54, 54);
  add_file(5, "BBB", 55, 55);
  boot();
  // Sorting off: nothing to write, nothing written.
  tx5().sort_order = 0;
  SkSortList();
  fe->push(key::kRet);
  EXPECT_EQ(SkWriteDisplayOrder(), 0);
  EXPECT_EQ(on_floppy(), img);
  // By name: the labels move into slots 0, 2 and 5 in display order.
  tx5().sort_order = 2;
  SkSortList();
  fe->push(key::kRet);
  EXPECT_EQ(SkWriteDisplayOrder(), 1);
  const auto back = on_floppy();
  EXPECT_EQ(slot_text(back, 0, 5, 3), "AAA");
  EXPECT_EQ(slot_text(back, 2, 5, 3), "BBB");
  EXPECT_EQ(slot_text(back, 5, 5, 3), "CCC");
  EXPECT_EQ(slot_text(back, 1, 0, 4), "DDR1");  // other slots untouched
  // Back in slot order, entry 0 shows what slot 0 now holds and not the result of a sort.
  tx5().sort_order = 0;
  SkSortList();
  EXPECT_EQ(sk_entry_display_name(0), "AAA");
}

TEST_F(SkLabels, PrintedListGoesToThePrinterSettingAndEndsWithAFormFeed) {
  add_file(0, "MANU0001-01", 53, 78);
  boot();
  list();
  const std::string out = dir + "/printer.out";
  ::setenv("PC98_PRINTER", out.c_str(), 1);
  fe->push(key::kEsc);
  EXPECT_EQ(SkPrintList(), 0);
  EXPECT_FALSE(std::filesystem::exists(out));
  fe->push(key::kRet);
  EXPECT_EQ(SkPrintList(), 1);
  ::unsetenv("PC98_PRINTER");
  const std::string job = test::read_file(out);
  ASSERT_FALSE(job.empty());
  EXPECT_EQ(job.back(), '\x0C');
  EXPECT_NE(job.find("ボリューム名:VOL001   データ種別:TEXT   ファイル数:  1 個   空き容量: 955 KB\r\n"),
            std::string::npos);
  EXPECT_NE(job.find("整列なし"), std::string::npos);
  EXPECT_NE(job.find("  1 MANU0001-01 (00) ･S･･   26/12/22    6656 \r\n"), std::string::npos);
  EXPECT_NE(job.find("\r\n　Typrex Ver 5.0\r\n\r\n\x0C"), std::string::npos);
}

TEST_F(SkLabels, FindLabelComparesTheStoredForm) {
  add_file(0, "AB-1", 53, 53);
  add_file(1, "AB-12", 54, 54);
  boot();
  EXPECT_EQ(SkFindLabel("ab-1"), 0);
  EXPECT_EQ(SkFindLabel("AB.12"), 1);
  // A name without its extension is a different label, not a prefix that matches; -1 means not
  // found.
  EXPECT_EQ(SkFindLabel("AB"), -1);
  EXPECT_EQ(SkFindLabel("DATA"), -1);
}

}  // namespace

namespace {

TEST_F(SkLabels, AnImageThatDisappearsBeforeTheWriteIsNotMadeAgain) {
  add_files(2);
  boot();
  list();
  const auto before = shared();
  std::filesystem::remove(image_path);
  // Every dialog the failed write shows is answered with ESC.
  for (int i = 0; i < 6; ++i) fe->push(key::kEsc);
  EXPECT_EQ(SkDeleteLabel('B', "FILE0001"), 0);
  EXPECT_EQ(shared(), before);
  // A write that created a missing file would leave an image with no data behind its index.
  EXPECT_FALSE(std::filesystem::exists(image_path));
}

constexpr const char* kChangedMessage = "フロッピーが他のプログラムで書き換えられました. 一覧を読み直します";

TEST_F(SkLabels, AChangeAnotherProgramMadeUnderTheListIsNeverWrittenOver) {
  add_files(3);
  boot();
  list();
  another_program_adds_a_file();
  // The delete is refused with the reason; the other program's label stays.
  sk_select(0);
  fe->push({key::kRet, key::kRet});
  EXPECT_EQ(SkDeleteFiles(), 1);
  EXPECT_TRUE(shown_message(kChangedMessage));
  EXPECT_FALSE(any_message_holds("は削除できません"));
  EXPECT_EQ(on_floppy(), img);
  // The refusal has brought the floppy's index, NEWFILE included, into the shared image. The list
  // is built from it again by list() below.
  EXPECT_EQ(shared(), img);
  // Taking the flag clears it, so the second call gives false.
  EXPECT_TRUE(sk_take_floppy_changed());
  EXPECT_FALSE(sk_take_floppy_changed());
  // Built again from the floppy, the list holds the new file, and the same
  // delete now goes through.
  list();
  EXPECT_EQ(sk_list().count, 4);
  sk_select(0);
  fe->push(key::kRet);
  EXPECT_EQ(SkDeleteFiles(), 1);
  const auto back = on_floppy();
  EXPECT_EQ(slot_text(back, 0, 5, 8), "FILE0002");
  EXPECT_EQ(slot_text(back, 2, 5, 8), "NEWFILE ");
  EXPECT_FALSE(sk_take_floppy_changed());
}

TEST_F(SkLabels, ARenameOverAnotherProgramsChangeSaysSoAndLeavesTheEditor) {
  add_files(3);
  boot();
  list();
  another_program_adds_a_file();
  fe->type(std::string(1, kClear) + "NEWNAME\r");
  fe->push(key::kRet);  // answers the message; no further ESC is needed
  // Unlike the write-protected case, the call ends once the message is answered and does not
  // return to the editor.
  EXPECT_EQ(SkRenameFile(0), 0);
  EXPECT_TRUE(shown_message(kChangedMessage));
  EXPECT_FALSE(any_message_holds("ファイル名変更ができません"));
  EXPECT_EQ(on_floppy(), img);
  EXPECT_TRUE(sk_take_floppy_changed());
}

}  // namespace

namespace {

// Each of the four flags (校印小フ) is reachable, and SPACE there switches
// that flag alone; nothing else of the label changes.
TEST_F(SkLabels, EachFlagOfTheAttributeTemplateChangesAlone) {
  static constexpr char kLetters[] = "KSSF";
  for (int flag = 0; flag < 4; ++flag) {
    SCOPED_TRACE(flag);
    add_file(0, "ATTR", 53, 53, 0, "261222");
    boot();
    list();
    const auto before = on_floppy();
    for (int i = 0; i < 2 + flag; ++i) fe->push(key::kRight);
    fe->push({key::kSpace, key::kRet});
    EXPECT_EQ(SkEditAttributes(0), 1);
    const auto after = on_floppy();
    const size_t first = static_cast<size_t>(skfloppy::slot_offset(0) + 17);
    for (size_t at = 0; at < after.size(); ++at) {
      if (at < first || at >= first + 4) {
        EXPECT_EQ(after[at], before[at]) << at;
        continue;
      }
      const char letter = kLetters[at - first];
      const bool was_on = before[at] == letter, is_on = after[at] == letter;
      EXPECT_EQ(is_on, at == first + static_cast<size_t>(flag) ? !was_on : was_on) << at;
    }
  }
}

}  // namespace
