#include "tx5/shell/file_ops.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/tx5/dos_fixture.h"
#include "toolkit/env.h"
#include "tx5/shell/file_list.h"
#include "tx5/shell/tree.h"

namespace {

class FileOpsTest : public test::DosSideTest {
 protected:
  void open_root() {
    rebuild_tree();
    dos_side().current = 0;
    read_and_sort();
  }
  int index_of(const std::string& name) {
    for (int i = 0; i < dos_side().list.count; ++i)
      if (entry_name(i) == name) return i;
    return -1;
  }
  void select(std::initializer_list<const char*> names) {
    for (const char* n : names) select_entry(index_of(n));
  }
  // Target mode: from drive A: move right `steps` drives, take the root and
  // confirm its list.
  void target(int steps) {
    for (int i = 0; i < steps; ++i) keys({key::kRight});
    keys({key::kRet, key::kRet, key::kRet});
  }
  uint8_t attributes(const char* path) {
    uint8_t bits = 0xFF;
    EXPECT_EQ(pc98::dos_get_attributes(path, &bits), 0) << path;
    return bits;
  }
};

TEST_F(FileOpsTest, CopyToAnotherDriveKeepsDateTimeAndAttributes) {
  file("ONE.TXT", "first");
  file("TWO.TXT", std::string(5000, 'z'));
  set_time("A:\\ONE.TXT", 1994, 5, 6, 7, 8);
  ASSERT_EQ(pc98::dos_set_attributes("A:\\ONE.TXT", 0x21), 0);
  open_root();
  select({"TWO.TXT", "ONE.TXT"});
  target(2);  // C:
  op_copy(kOriginNormal, kCopyModeCopy);
  EXPECT_EQ(read(c / "ONE.TXT"), "first");
  EXPECT_EQ(read(c / "TWO.TXT"), std::string(5000, 'z'));
  EXPECT_EQ(attributes("C:\\ONE.TXT") & 0x01, 0x01);
  int h = -1;
  ASSERT_EQ(pc98::dos_open("C:\\ONE.TXT", pc98::kOpenRead, &h), 0);
  pc98::DosDateTime t;
  pc98::dos_get_file_time(h, &t);
  pc98::dos_close(h);
  EXPECT_EQ(t.date, pc98::dos_pack_time(1994, 5, 6, 7, 8, 0).date);
  EXPECT_EQ(t.time, pc98::dos_pack_time(1994, 5, 6, 7, 8, 0).time);
  // The source side is as it was: drive, list height, normal mode, caption.
  EXPECT_EQ(tx5().current_drive, 0);
  EXPECT_EQ(tx5().list_height, 13);
  EXPECT_EQ(tx5().normal_mode, 1);
  EXPECT_STREQ(tx5().caption, "一覧表示");
  EXPECT_EQ(dos_side().list.count, 2);
  EXPECT_TRUE(fe->keys.empty());
}

TEST_F(FileOpsTest, CopyIntoItsOwnDirectoryStopsAtTheFirstFile) {
  file("A1.TXT", "1");
  file("A2.TXT", "2");
  file("A3.TXT", "3");
  for (int steps : {0, 1}) {  // A: itself, and B: over the same directory
    open_root();
    select({"A1.TXT", "A2.TXT", "A3.TXT"});
    target(steps);
    keys({key::kRet});  // the message
    fe->rows.clear();
    op_copy(kOriginNormal, kCopyModeCopy);
    EXPECT_TRUE(fe->saw("同一ディレクトリへの複写はできません")) << steps;
    EXPECT_EQ(read(a / "A1.TXT"), "1");
    EXPECT_TRUE(fe->keys.empty());
  }
}

TEST_F(FileOpsTest, OverwriteQuestionEscSkipsOneFile) {
  file("X.TXT", "new x");
  file("Y.TXT", "new y");
  file("X.TXT", "old x", c);
  file("Y.TXT", "old y", c);
  open_root();
  select({"X.TXT", "Y.TXT"});
  target(2);
  keys({key::kEsc, key::kRet});  // skip X, overwrite Y
  op_copy(kOriginNormal, kCopyModeCopy);
  EXPECT_TRUE(fe->saw("Y.TXT : 同名のファイルがあります. <RET>上書き <ESC>スキップ"));
  EXPECT_EQ(read(c / "X.TXT"), "old x");
  EXPECT_EQ(read(c / "Y.TXT"), "new y");
}

TEST_F(FileOpsTest, MoveDeletesTheSourceOnlyAfterACompleteCopy) {
  file("M1.TXT", "m1");
  file("M2.TXT", "m2");
  file("M2.TXT", "locked", c);
  ASSERT_EQ(pc98::dos_set_attributes("C:\\M2.TXT", 0x01), 0);
  open_root();
  select({"M1.TXT", "M2.TXT"});
  target(2);
  keys({key::kRet, key::kRet});  // overwrite M2, then the failure message
  op_copy(kOriginNormal, kCopyModeMove);
  EXPECT_FALSE(std::filesystem::exists(a / "M1.TXT"));
  EXPECT_EQ(read(c / "M1.TXT"), "m1");
  EXPECT_EQ(read(a / "M2.TXT"), "m2");  // its copy failed: the source stays
  EXPECT_EQ(read(c / "M2.TXT"), "locked");
  for (const auto& e : std::filesystem::directory_iterator(c))  // no work file left over
    EXPECT_TRUE(e.path().filename() == "M1.TXT" || e.path().filename() == "M2.TXT") << e.path();
  EXPECT_TRUE(fe->saw("2 M2.TXT は複写または移動ができません"));
  EXPECT_EQ(dos_side().list.count, 1);
}

TEST_F(FileOpsTest, SingleFileCopyRefusesTheSameFileAndKeepsNoPartialDestination) {
  file("S.TXT", "s");
  keys({key::kRet});
  EXPECT_EQ(copy_one_file("A:\\S.TXT", "B:\\S.TXT", kCopyModeMove), 0);
  EXPECT_EQ(read(a / "S.TXT"), "s");
  EXPECT_TRUE(same_file("A:\\S.TXT", "B:\\s.txt"));
  EXPECT_FALSE(same_file("A:\\S.TXT", "C:\\S.TXT"));
  // A source that vanished: nothing is created.
  EXPECT_EQ(copy_one_file("A:\\NONE.TXT", "C:\\NONE.TXT", kCopyModeCopy), 0);
  EXPECT_FALSE(std::filesystem::exists(c / "NONE.TXT"));
}

TEST_F(FileOpsTest, CancelledTargetModeCopiesNothing) {
  file("K.TXT", "k");
  open_root();
  select({"K.TXT"});
  // ESC on the destination list cancels the whole copy.
  keys({key::kRight, key::kRight, key::kRet, key::kRet, key::kEsc});
  op_copy(kOriginNormal, kCopyModeCopy);
  EXPECT_FALSE(std::filesystem::exists(c / "K.TXT"));
  EXPECT_TRUE(fe->keys.empty());
  // ESC on the destination drive selection cancels too.
  keys({key::kEsc});
  op_copy(kOriginNormal, kCopyModeCopy);
  EXPECT_FALSE(std::filesystem::exists(c / "K.TXT"));
}

TEST_F(FileOpsTest, DeleteGoesOnAfterAReadOnlyFile) {
  file("D1.TXT", "1");
  file("D2.TXT", "2");
  file("D3.TXT", "3");
  ASSERT_EQ(pc98::dos_set_attributes("A:\\D2.TXT", 0x01), 0);
  open_root();
  select({"D3.TXT", "D2.TXT", "D1.TXT"});
  keys({key::kRet, key::kRet});
  op_delete(kOriginNormal);
  EXPECT_TRUE(fe->saw("2 D2.TXT は削除できません"));
  EXPECT_FALSE(std::filesystem::exists(a / "D1.TXT"));
  EXPECT_TRUE(std::filesystem::exists(a / "D2.TXT"));
  EXPECT_FALSE(std::filesystem::exists(a / "D3.TXT"));
  EXPECT_EQ(dos_side().list.count, 1);
  // ESC at the question changes nothing; the cursor entry is taken when
  // nothing is selected.
  keys({key::kEsc});
  op_delete(kOriginNormal);
  EXPECT_TRUE(std::filesystem::exists(a / "D2.TXT"));
}

TEST_F(FileOpsTest, RenameRefusesAnExistingNameAndKeepsTheUserInTheInput) {
  file("OLD.TXT", "o");
  file("TAKEN.TXT", "t");
  open_root();
  dos_side().list_cursor = index_of("OLD.TXT");
  fe->push(ch('\x19'));  // CTRL+Y clears the line
  fe->type("taken.txt\r");
  keys({key::kRet});  // the refusal
  fe->push(ch('\x19'));
  fe->type("..\\up.txt\r");
  keys({key::kRet});
  fe->push(ch('\x19'));
  fe->type("new.txt\r");
  op_rename(kOriginNormal);
  EXPECT_TRUE(fe->saw("ファイル名変更ができません. 再入力して下さい"));
  EXPECT_TRUE(std::filesystem::exists(a / "NEW.TXT"));
  EXPECT_EQ(read(a / "TAKEN.TXT"), "t");
  EXPECT_FALSE(std::filesystem::exists(root / "UP.TXT"));
  EXPECT_GE(index_of("NEW.TXT"), 0);
}

TEST_F(FileOpsTest, AttributeEditorTakesYearsFrom2000) {
  file("T.TXT", "t");
  set_time("A:\\T.TXT", 2003, 4, 5, 6, 7);
  open_root();
  // 03/04/05  6:07 becomes 03/13/... (refused), then 03/12/05 with R on.
  keys({key::kRight, key::kRight, ch('1'), ch('3'), key::kRet, key::kRet});
  keys({key::kLeft, ch('2'), key::kRight, key::kRight, key::kRight, key::kRight, key::kRight, key::kRight, key::kSpace,
        key::kRet});
  op_attributes(kOriginNormal);
  EXPECT_TRUE(fe->saw("<月>の指定が違います"));
  EXPECT_EQ(attributes("A:\\T.TXT") & 0x01, 0x01);
  ASSERT_GE(index_of("T.TXT"), 0);
  EXPECT_EQ(std::string(dos_side().list.entries[0].data() + kEntryDate, 19), "03/12/05  6:07 RA\xA5\xA5");
}

// The list was read before another program changed the file: what the user
// leaves alone keeps the file's values of now, and the list shows them.
TEST_F(FileOpsTest, AttributeEditorKeepsTheFilesCurrentValuesNotTheListsOldOnes) {
  file("T.TXT", "t");
  set_time("A:\\T.TXT", 2003, 4, 5, 6, 7);
  open_root();
  // Changed behind the list: written again, a new time with seconds, hidden.
  int h = -1;
  ASSERT_EQ(pc98::dos_open("A:\\T.TXT", pc98::kOpenReadWrite, &h), 0);
  pc98::dos_set_file_time(h, pc98::dos_pack_time(2010, 1, 2, 3, 4, 6));
  pc98::dos_close(h);
  ASSERT_EQ(pc98::dos_set_attributes("A:\\T.TXT", pc98::dos_attr::kHidden), 0);
  const auto stamp = [] {
    int handle = -1;
    pc98::DosDateTime t;
    EXPECT_EQ(pc98::dos_open("A:\\T.TXT", pc98::kOpenRead, &handle), 0);
    pc98::dos_get_file_time(handle, &t);
    pc98::dos_close(handle);
    return t;
  };
  const pc98::DosDateTime now = stamp();
  // Read-only switched on, nothing else touched.
  for (int i = 0; i < 10; ++i) keys({key::kRight});
  keys({key::kSpace, key::kRet});
  op_attributes(kOriginNormal);
  EXPECT_EQ(stamp().date, now.date);
  EXPECT_EQ(stamp().time, now.time);  // seconds included
  EXPECT_EQ(attributes("A:\\T.TXT") & 0x27, pc98::dos_attr::kReadOnly | pc98::dos_attr::kHidden);
  EXPECT_EQ(std::string(dos_side().list.entries[0].data() + kEntryDate, 19), "10/01/02  3:04 R\xA5\xA5H");
  // Only the minute changed: the date stays the file's, the time is new.
  ASSERT_EQ(pc98::dos_set_attributes("A:\\T.TXT", 0), 0);
  for (int i = 0; i < 9; ++i) keys({key::kRight});
  keys({ch('5'), key::kRet});
  op_attributes(kOriginNormal);
  EXPECT_EQ(stamp().date, now.date);
  EXPECT_EQ(stamp().time, pc98::dos_pack_time(2010, 1, 2, 3, 5, 0).time);
  EXPECT_EQ(attributes("A:\\T.TXT") & 0x27, 0);
}

// The editor may change the file: the list shows it as it is afterwards,
// with the selection and the cursor's file kept.
TEST_F(FileOpsTest, TheListIsReadAgainAfterTheEditor) {
  file("A.TXT", "a");
  file("B.TXT", "b");
  open_root();
  const auto editor_script = a / "ED";
  std::ofstream(editor_script) << "#!/bin/sh\necho longer text >> \"$1\"\n";
  std::filesystem::permissions(editor_script, std::filesystem::perms::owner_all);
  auto& editor = env_record().editor_program;
  editor.fill(0);
  std::snprintf(editor.data(), editor.size(), "%s", "A:\\ED");
  select({"A.TXT"});
  dos_side().list_cursor = index_of("B.TXT");
  op_edit(kOriginNormal);
  const int b = index_of("B.TXT");
  ASSERT_GE(b, 0);
  EXPECT_EQ(dos_side().list_cursor, b);
  EXPECT_EQ(std::string(dos_side().list.entries[static_cast<size_t>(b)].data() + kEntrySize, 9), "       13");
  EXPECT_EQ(dos_side().list.selected_count, 1);
  EXPECT_TRUE(dos_side().list.selected[static_cast<size_t>(index_of("A.TXT"))]);
}

TEST_F(FileOpsTest, FilterShowsMatchingFilesOnlyAndRefusesAnEmptyResult) {
  file("A.DOC", "");
  file("B.TXT", "");
  open_root();
  fe->push(ch('\x19'));
  fe->type("*.xyz\r");
  keys({key::kRet});
  fe->push(ch('\x19'));
  fe->type("*.doc\r");
  op_filter(kOriginNormal);
  EXPECT_TRUE(fe->saw("一致するファイルが見つかりません"));
  EXPECT_STREQ(dos_side().filter.data(), "*.DOC");
  EXPECT_EQ(dos_side().list.count, 1);
  keys({key::kEsc});
  op_filter(kOriginNormal);
  EXPECT_STREQ(dos_side().filter.data(), "*.DOC");
}

TEST_F(FileOpsTest, ACancelledConversionDoesNotSayItEnded) {
  file("C.TXT", "c");
  open_root();
  keys({key::kEsc});
  op_convert(kOriginNormal);
  EXPECT_FALSE(fe->saw("DOS→SK 変換が終了しました"));
  EXPECT_TRUE(fe->keys.empty());
  EXPECT_EQ(tx5().normal_mode, 1);
}

TEST_F(FileOpsTest, NewFileRunsTheEditorInTheNodesDirectory) {
  dir("SUB");
  rebuild_tree();
  dos_side().current = 1;
  read_and_sort();
  // The editor is started directly, with the file as its own argument.
  const auto editor_script = a / "ED";
  std::ofstream(editor_script) << "#!/bin/sh\necho edited >> \"$1\"\n";
  std::filesystem::permissions(editor_script, std::filesystem::perms::owner_all);
  auto& editor = env_record().editor_program;
  editor.fill(0);
  std::snprintf(editor.data(), editor.size(), "%s", "A:\\ED");
  fe->type("new.txt\r");
  op_new_file(kOriginNormal);
  EXPECT_EQ(read(a / "SUB" / "NEW.TXT"), "edited\n");
  EXPECT_EQ(entry_name(0), "NEW.TXT");
  // Without a configured editor the host's is used ($VISUAL, then $EDITOR).
  editor.fill(0);
  const char* visual = std::getenv("VISUAL");
  const std::string saved_visual = visual ? visual : "";
  ::setenv("VISUAL", editor_script.c_str(), 1);
  dos_side().list_cursor = 0;
  op_edit(kOriginNormal);
  if (visual)
    ::setenv("VISUAL", saved_visual.c_str(), 1);
  else
    ::unsetenv("VISUAL");
  EXPECT_EQ(read(a / "SUB" / "NEW.TXT"), "edited\nedited\n");
}

}  // namespace

namespace {

// Each flag of the template is reachable, and SPACE there changes that flag
// alone.
TEST_F(FileOpsTest, AttributeEditorReachesEveryFlagAndTogglesOnlyIt) {
  struct Flag {
    int steps;  // RIGHTs from the first digit
    uint8_t bit;
  };
  const Flag flags[] = {{10, pc98::dos_attr::kReadOnly},
                        {11, pc98::dos_attr::kArchive},
                        {12, pc98::dos_attr::kSystem},
                        {13, pc98::dos_attr::kHidden},
                        {20, pc98::dos_attr::kHidden}};                           // past the end stays on the last
  constexpr uint8_t kShown = pc98::dos_attr::kArchive | pc98::dos_attr::kHidden;  // ･A･H
  for (const Flag& f : flags) {
    SCOPED_TRACE(f.steps);
    file("T.TXT", "t");
    ASSERT_EQ(pc98::dos_set_attributes("A:\\T.TXT", kShown), 0);
    open_root();
    for (int i = 0; i < f.steps; ++i) keys({key::kRight});
    keys({key::kSpace, key::kRet});
    op_attributes(kOriginNormal);
    EXPECT_EQ(attributes("A:\\T.TXT") & 0x27, kShown ^ f.bit);
    ASSERT_EQ(pc98::dos_set_attributes("A:\\T.TXT", 0), 0);
    std::filesystem::remove(a / "T.TXT");
  }
}

}  // namespace
