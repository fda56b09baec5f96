/*
 * Runs the directory commands of the DOS side on queued keys and checks the host directories, the
 * tree nodes and the messages shown. The order within a test matters: the files are made first,
 * on() then reads the tree and selects a node, the keys are queued in the order the prompts will
 * take them, and only then is the command called. An empty queue at the end shows that no prompt
 * was skipped. Commands return 1 when done and 0 when refused, failed or given up.
 */
#include "tx5/shell/dir_ops.h"

#include <gtest/gtest.h>

#include "tests/tx5/dos_fixture.h"
#include "tx5/shell/screens.h"
#include "tx5/shell/tree.h"

using test::row_text;

namespace {

class DirOpsTest : public test::DosSideTest {
 protected:
  // Reads the tree anew, so that directories just made are in it, and selects the node by its full
  // path. The -1 set first remains when nothing matches and makes the assertion fail.
  void on(const std::string& path) {
    rebuild_tree();
    dos_side().current = -1;
    for (int i = 0; i < dos_side().node_count; ++i)
      if (path == dos_side().nodes[static_cast<size_t>(i)].path.data()) dos_side().current = i;
    ASSERT_GE(dos_side().current, 0) << path;
  }
  // Looks through the nodes as they stand, without reading the tree again, so it also tells
  // whether the command itself brought the tree up to date.
  bool has_node(const std::string& path) {
    for (int i = 0; i < dos_side().node_count; ++i)
      if (path == dos_side().nodes[static_cast<size_t>(i)].path.data()) return true;
    return false;
  }
  // Queues a whole answer for a line prompt. An empty text still sends CTRL+Y and the return,
  // which enters an empty line.
  void type_line(const std::string& text) {
    fe->push(ch('\x19'));  // CTRL+Y: the line emptied first
    fe->type(text + "\r");
  }
};

TEST_F(DirOpsTest, DeleteStopsAtAReadOnlyFileAndKeepsTheRest) {
  dir("DIR");
  file("DIR/A.TXT", "a");
  file("DIR/B.TXT", "b");
  file("DIR/C.TXT", "c");
  ASSERT_EQ(pc98::dos_set_attributes("A:\\DIR\\B.TXT", 0x01), 0);
  on("A:\\DIR");
  // The third RET is for the error message; a delete that succeeds takes two.
  keys({key::kRet, key::kRet, key::kRet});
  EXPECT_EQ(dir_delete(kOriginNormal), 0);
  EXPECT_TRUE(fe->saw("B.TXT は削除できません"));
  EXPECT_FALSE(std::filesystem::exists(a / "DIR/A.TXT"));
  // C.TXT comes after the read-only file and is not reached, while A.TXT before it is already
  // gone.
  EXPECT_TRUE(std::filesystem::exists(a / "DIR/C.TXT"));
  EXPECT_TRUE(fe->keys.empty());
}

TEST_F(DirOpsTest, DeleteOfADirectoryWithSubdirectoriesAsksOnceAndFails) {
  dir("TOP/SUB");
  on("A:\\TOP");
  // One RET for the question and one for the failure message.
  keys({key::kRet, key::kRet});
  EXPECT_EQ(dir_delete(kOriginNormal), 0);
  EXPECT_FALSE(fe->saw("注意！"));
  EXPECT_TRUE(fe->saw("ディレクトリが削除できません"));
  EXPECT_TRUE(std::filesystem::exists(a / "TOP/SUB"));
}

TEST_F(DirOpsTest, DeleteRemovesMoreThanOneListingOfFiles) {
  dir("BIG");
  for (int i = 0; i < 230; ++i) file("BIG/F" + std::to_string(i) + ".TXT", "x");
  on("A:\\BIG");
  keys({key::kRet, key::kRet});
  EXPECT_EQ(dir_delete(kOriginNormal), 1);
  EXPECT_FALSE(std::filesystem::exists(a / "BIG"));
  EXPECT_FALSE(has_node("A:\\BIG"));
  // Only the root is left.
  EXPECT_EQ(dos_side().node_count, 1);
}

TEST_F(DirOpsTest, TheRootIsNeitherDeletedNorRenamed) {
  on("A:\\");
  // A single RET, for the message: the root is refused before anything is asked.
  keys({key::kRet});
  EXPECT_EQ(dir_delete(kOriginNormal), 0);
  EXPECT_TRUE(fe->saw("ルートディレクトリは削除できません"));
  keys({key::kRet});
  EXPECT_EQ(dir_rename(kOriginNormal), 0);
  EXPECT_TRUE(fe->saw("ルートディレクトリです"));
}

TEST_F(DirOpsTest, RenameRefusesAnExistingNameAndRenamesOtherwise) {
  dir("P/OLD");
  dir("P/OTHER");
  on("A:\\P\\OLD");
  // Typed in lower case, yet it collides with OTHER: the name is folded to upper case.
  type_line("other");
  keys({key::kRet});
  EXPECT_EQ(dir_rename(kOriginNormal), 0);
  EXPECT_TRUE(fe->saw("ディレクトリ名の変更ができません"));
  // Selects the node again from a fresh tree before the second attempt.
  on("A:\\P\\OLD");
  type_line("new.d");
  EXPECT_EQ(dir_rename(kOriginNormal), 1);
  EXPECT_TRUE(has_node("A:\\P\\NEW.D"));
  EXPECT_FALSE(has_node("A:\\P\\OLD"));
}

TEST_F(DirOpsTest, CreateBelowTheNodeAndRefuseNamesOutsideIt) {
  dir("P");
  on("A:\\P");
  // The refused name does not end the command: RET takes the message away and the same call asks
  // again, so both lines are queued ahead.
  type_line("..\\escape");
  keys({key::kRet});
  type_line("kid");
  EXPECT_EQ(dir_create(kOriginNormal), 1);
  EXPECT_TRUE(fe->saw("ディレクトリが作成できません"));
  EXPECT_TRUE(std::filesystem::is_directory(a / "P/KID"));
  // From A:\P the typed name would have led to the root.
  EXPECT_FALSE(std::filesystem::exists(a / "ESCAPE"));
  EXPECT_TRUE(has_node("A:\\P\\KID"));
}

TEST_F(DirOpsTest, VolumeLabelRefusesADotAndAnEmptyLabelRemovesIt) {
  on("A:\\");
  type_line("bad.name");
  // RET for the message, after which the same call reads the next label.
  keys({key::kRet});
  type_line("new label");
  EXPECT_EQ(dir_volume_label(kOriginNormal), 1);
  EXPECT_TRUE(fe->saw("ボリュームラベルが正しくありません. 再入力して下さい"));
  char label[12] = {};
  // Drive 1 is A: in this call, whereas the critical error handler counts A: as 0.
  ASSERT_EQ(pc98::dos_get_volume_label(1, label), 0);
  EXPECT_STREQ(label, "NEW LABEL");
  type_line("");
  // An empty line counts as an answer and returns 1; it is not the same as giving up.
  EXPECT_EQ(dir_volume_label(kOriginNormal), 1);
  ASSERT_EQ(pc98::dos_get_volume_label(1, label), 0);
  EXPECT_STREQ(label, "");
}

// The prompt box goes away with the operation, given up or done: the rows
// it covered read as before.
TEST_F(DirOpsTest, PromptsLeaveNothingBehind) {
  dir("D");
  struct Case {
    const char* name;
    int (*op)(ScreenOrigin);
    std::string typed;
  };
  const Case cases[] = {
      {"label set", dir_volume_label, "lab"},  {"label given up", dir_volume_label, "\x1b"},
      {"create given up", dir_create, "\x1b"}, {"rename given up", dir_rename, "\x1b"},
      {"find given up", dir_find, "\x1b"},
  };
  for (const Case& item : cases) {
    on("A:\\D");
    std::vector<std::string> before;
    // Taken after on() and before the command, as the comparison below needs the rows without the
    // box.
    for (int r = 14; r < 18; ++r) before.push_back(row_text(r, 0, 80));
    // A lone ESC character stands for pressing the ESC key; anything else is typed as a line.
    if (item.typed == "\x1b")
      keys({key::kEsc});
    else
      type_line(item.typed);
    item.op(kOriginNormal);
    for (int r = 14; r < 18; ++r)
      EXPECT_EQ(row_text(r, 0, 80), before[static_cast<size_t>(r - 14)]) << item.name << " row " << r;
  }
}

TEST_F(DirOpsTest, CopyOfADirectoryToItselfOrWithoutFilesFails) {
  dir("SRC");
  file("SRC/ONE.TXT", "1");
  dir("EMPTY");
  on("A:\\SRC");
  // Target mode: drive A:, the tree down to SRC, its list confirmed.
  keys({key::kRet, key::kDown, key::kDown, key::kRet, key::kRet, key::kRet, key::kRet});
  EXPECT_EQ(dir_copy(kOriginNormal), 0);
  EXPECT_TRUE(fe->saw("同一ディレクトリへの複写はできません"));
  EXPECT_TRUE(fe->saw("コピーが失敗しました"));
  on("A:\\EMPTY");
  // Two steps right lead from A: to C:, so this copy fails for want of files and not because
  // source and target are the same.
  keys({key::kRight, key::kRight, key::kRet, key::kRet, key::kRet, key::kRet});
  // Forgets the rows of the first copy, whose failure message has the same text and would satisfy
  // the check below.
  fe->rows.clear();
  EXPECT_EQ(dir_copy(kOriginNormal), 0);
  EXPECT_TRUE(fe->saw("コピーが失敗しました"));
  EXPECT_TRUE(fe->keys.empty());
}

TEST_F(DirOpsTest, CopyOfADirectoryCopiesItsPlainFiles) {
  dir("SRC/SUBDIR");
  file("SRC/ONE.TXT", "1");
  file("SRC/TWO.TXT", "22");
  on("A:\\SRC");
  keys({key::kRight, key::kRight, key::kRet, key::kRet, key::kRet, key::kRet});
  EXPECT_EQ(dir_copy(kOriginNormal), 1);
  EXPECT_TRUE(fe->saw("リターンを押して下さい"));
  EXPECT_EQ(read(c / "TWO.TXT"), "22");
  // Only the files directly in SRC are copied, not the directory below it.
  EXPECT_FALSE(std::filesystem::exists(c / "SUBDIR"));
  // Choosing the target moves through drives and trees; afterwards the cursor must be back on the
  // source.
  EXPECT_EQ(dos_side().nodes[static_cast<size_t>(dos_side().current)].path.data(), std::string("A:\\SRC"));
}

TEST_F(DirOpsTest, FindFromTheRootListsEveryDirectoryWithAMatch) {
  dir("D1");
  dir("D2/D21");
  dir("D3");
  file("D1/A.DOC", "");
  file("D2/D21/B.DOC", "");
  file("D3/C.TXT", "");
  on("A:\\");
  type_line("*.doc");
  // The results are D1 and D2\D21, since D3 has no match; one step down takes the second.
  keys({key::kDown, key::kRet});
  EXPECT_EQ(dir_find(kOriginNormal), 1);
  EXPECT_EQ(dos_side().nodes[static_cast<size_t>(dos_side().current)].path.data(), std::string("A:\\D2\\D21"));
  // The nodes run root, D1, D2, D21, so D21 is in row 3 counted from 0.
  EXPECT_EQ(dos_side().tree_row, 3);
  // The pattern found with becomes the list's filter too, in upper case.
  EXPECT_STREQ(dos_side().filter.data(), "*.DOC");
  EXPECT_STREQ(dos_side().find_pattern.data(), "*.DOC");
}

TEST_F(DirOpsTest, FindResultsKeepTheCursorWithinThem) {
  for (int i = 0; i < 12; ++i) {
    dir("D" + std::to_string(i + 10));
    file("D" + std::to_string(i + 10) + "/X.DOC", "");
  }
  on("A:\\");
  type_line("x.doc");
  keys({key::kRollUp, key::kRollUp, key::kRollUp, key::kRollUp});  // 12 results, 10 rows: two steps
  // Twelve steps down are more than remain after the rolls, so the cursor has to stop at the last
  // result.
  keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown,
        key::kDown, key::kDown, key::kDown, key::kRet});
  EXPECT_EQ(dir_find(kOriginNormal), 1);
  // Node 0 is the root and D10 to D21 are nodes 1 to 12.
  EXPECT_EQ(dos_side().current, 12);  // the last result
  type_line("none.*");
  // RET takes the message away, the prompt returns, and ESC gives up, hence the 0.
  keys({key::kRet, key::kEsc});
  EXPECT_EQ(dir_find(kOriginNormal), 0);
  EXPECT_TRUE(fe->saw("指定したファイルが見つかりません"));
  EXPECT_TRUE(fe->keys.empty());
}

}  // namespace

namespace {

// A command run from the file list may change the directories: back in the
// tree they are as they are now, and the cursor stays on its directory.
TEST_F(DirOpsTest, TheTreeIsReadAgainAfterACommandRunFromTheList) {
  dir("OLD");
  dir("SUB");
  file("SUB/F.TXT", "f");
  // From the root past OLD to SUB.
  keys({key::kDown, key::kDown, key::kRet});  // SUB's list
  keys({key::shift_f(1)});
  // The paths start with .. because the command runs in SUB, the directory of the list; it adds
  // one sibling and removes another.
  type_line("mkdir ../NEW && rmdir ../OLD");
  keys({key::kSpace, key::kEsc});  // the shell's closing key, back to the tree
  keys({key::kEsc});
  EXPECT_EQ(dos_side_entry(kOriginNormal), kScreenEsc);
  ASSERT_TRUE(std::filesystem::exists(a / "NEW"));
  EXPECT_TRUE(has_node("A:\\NEW"));
  EXPECT_FALSE(has_node("A:\\OLD"));
  // The node under the cursor is the first one shown plus the cursor's row. It is compared by
  // path, as the index of SUB may change when its siblings do.
  EXPECT_STREQ(dos_side().nodes[static_cast<size_t>(dos_side().tree_top + dos_side().tree_row)].path.data(), "A:\\SUB");
}

}  // namespace
