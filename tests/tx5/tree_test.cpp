/*
 * Checks the directory tree of the DOS side, from the scan of the disk to the screen that moves
 * through it. Most tests make host directories, let rebuild_tree() fill the nodes in dos_side(),
 * queue keys and run tree_screen(), then read dos_side() and the text rows. Cursor and scroll
 * position stay in dos_side() between calls, so a second tree_screen() in a test goes on where the
 * first stopped. Keys must be queued before the call and end with one that leaves the screen, or
 * the wait for input throws KeysExhausted.
 */
#include "tx5/shell/tree.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/tx5/dos_fixture.h"
#include "tx5/shell/screens.h"

using test::row_text;

namespace {

class TreeTest : public test::DosSideTest {
 protected:
  std::string line(int i) {
    const auto& n = dos_side().nodes[static_cast<size_t>(i)];
    std::string s(n.tree_line.data());
    // For a line of blanks only, find_last_not_of gives npos, which plus one is 0, so the result
    // is empty.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  int find_node(const std::string& path) {
    for (int i = 0; i < dos_side().node_count; ++i)
      if (path == dos_side().nodes[static_cast<size_t>(i)].path.data()) return i;
    return -1;
  }
  void many(int n) {
    for (int i = 0; i < n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "D%03d", i);
      dir(name);
    }
  }
};

// The corner stands before a last child, the tee before a child with a later sibling, and the bar
// carries that tee's line down past its subtree.
const std::string kCorner = "\x1B\x9A";
const std::string kTee = "\x1B\x93";
const std::string kBar = "\x1B\x96";

TEST_F(TreeTest, OnlyTheRootShowsOneLineAndTheCursorStays) {
  keys({key::kDown, key::kDown, key::kEsc});
  EXPECT_EQ(dos_side_entry(kOriginNormal), kScreenEsc);
  EXPECT_EQ(dos_side().node_count, 1);
  EXPECT_EQ(dos_side().tree_row, 0);
  EXPECT_EQ(row_text(5, 1, 2), "\\ ");
  EXPECT_EQ(row_text(0, 0, 26), " 一覧表示 ディレクトリ指定");
  EXPECT_EQ(row_text(2, 56, 22), "ディレクトリ数 :     1");
  EXPECT_EQ(row_text(19, 3, 7), "C複写  ");
  EXPECT_EQ(tx5().medium_kind, kMediumDos);
}

TEST_F(TreeTest, ConnectorsOfThreeChildrenAndTheirSubtrees) {
  dir("P/X/X1");
  dir("P/Y/Y1");
  dir("P/Z");
  rebuild_tree();
  ASSERT_EQ(dos_side().node_count, 7);
  EXPECT_EQ(line(0), "\\");
  EXPECT_EQ(line(1), kCorner + "P");
  EXPECT_EQ(line(2), "  " + kTee + "X");
  // P is the last child of the root, so blanks and no bar stand below it. X and Y have later
  // siblings, so X1 and Y1 get a bar.
  EXPECT_EQ(line(3), "  " + kBar + kCorner + "X1");
  EXPECT_EQ(line(4), "  " + kTee + "Y");
  EXPECT_EQ(line(5), "  " + kBar + kCorner + "Y1");
  EXPECT_EQ(line(6), "  " + kCorner + "Z");
  EXPECT_EQ(dos_side().max_depth, 3);
}

TEST_F(TreeTest, HiddenDirectoriesAndLinksAreLeftOut) {
  dir("SHOWN");
  dir("HID");
  ASSERT_EQ(pc98::dos_set_attributes("A:\\HID", 0x12), 0);
  // The link points back to the drive's own root, so a scan that followed it would meet the same
  // directories again.
  std::filesystem::create_directory_symlink(a, a / "LOOP");
  rebuild_tree();
  EXPECT_EQ(dos_side().node_count, 2);
  EXPECT_EQ(find_node("A:\\SHOWN"), 1);
}

TEST_F(TreeTest, ASecondByte5ChIsNoSeparator) {
  dir("\u8868/SUB");  // "表" is 95h 5Ch in Shift-JIS
  rebuild_tree();
  ASSERT_EQ(dos_side().node_count, 3);
  // If the 5Ch byte counted as a separator, this depth would be 2 and that of SUB 3.
  EXPECT_EQ(dos_side().nodes[1].depth, 1);
  EXPECT_EQ(dos_side().nodes[2].depth, 2);
  EXPECT_EQ(line(2), "  " + kCorner + "SUB");
}

TEST_F(TreeTest, LimitsOfCountDepthAndLength) {
  many(100);
  rebuild_tree();
  // The root counts too, so 97 of the 100 directories are taken.
  EXPECT_EQ(dos_side().node_count, 98);

  dos_side() = DosSideState{};
  std::filesystem::remove_all(a);
  std::string deep;
  // One-letter names keep the path at level 20 to 2 + 20 * 2 = 42 bytes, so the depth limit stops
  // the scan and not the length.
  for (int i = 0; i < 22; ++i) deep += (i ? "/" : "") + std::string(1, static_cast<char>('A' + i));
  dir(deep);
  rebuild_tree();
  EXPECT_EQ(dos_side().node_count, 21);  // the root and 20 levels
  EXPECT_EQ(dos_side().nodes[20].depth, 20);
  // A deep line is cut to its 49 bytes, whole characters only.
  EXPECT_EQ(std::strlen(dos_side().nodes[20].tree_line.data()), 49u);

  dos_side() = DosSideState{};
  std::filesystem::remove_all(a);
  std::string longest;
  for (int i = 0; i < 8; ++i) longest += (i ? "/" : "") + std::string("LONGNAME");
  dir(longest);  // 8 levels of 9 bytes: the last ones pass DOS's path length
  rebuild_tree();
  for (int i = 0; i < dos_side().node_count; ++i)
    EXPECT_LE(std::strlen(dos_side().nodes[static_cast<size_t>(i)].path.data()), 66u);
  // Level 7 has a path of 2 + 7 * 9 = 65 bytes and fits; level 8 would need 74. With the root that
  // makes 8 nodes.
  EXPECT_EQ(dos_side().node_count, 8);
}

TEST_F(TreeTest, DownWrapsInAShortTreeAndUpStopsAtTheRoot) {
  many(4);
  rebuild_tree();
  // Up must stay on the root: had it wrapped to node 4, the four Downs would end on 3.
  keys({key::kUp, key::kDown, key::kDown, key::kDown, key::kDown});
  keys({key::kRet});
  EXPECT_EQ(tree_screen(kOriginNormal), kScreenRet);
  EXPECT_EQ(dos_side().current, 4);
  keys({key::kDown, key::kEsc});
  EXPECT_EQ(tree_screen(kOriginNormal), kScreenEsc);
  EXPECT_EQ(dos_side().tree_row, 0);
  EXPECT_EQ(dos_side().tree_top, 0);
}

TEST_F(TreeTest, ALongTreeScrollsByLinesAndSixLineSteps) {
  many(29);
  rebuild_tree();
  // Twelve Downs reach the bottom row of the 13-row window and the thirteenth scrolls by one, so
  // the node is 1 + 12 = 13.
  for (int i = 0; i < 13; ++i) keys({key::kDown});
  keys({key::kTab});
  EXPECT_EQ(tree_screen(kOriginNormal), kScreenRet);
  EXPECT_EQ(dos_side().tree_row, 12);
  EXPECT_EQ(dos_side().tree_top, 1);
  EXPECT_EQ(dos_side().current, 13);
  EXPECT_EQ(row_text(5, 3, 4), "D000");  // node 1 on the top row
  keys({key::kRollUp, key::kRollUp, key::kRollUp, key::kRet});
  tree_screen(kOriginNormal);
  // Steps of six take the top from 1 to 7 and 13; the third stops at 30 - 13 = 17 instead of 19.
  EXPECT_EQ(dos_side().tree_top, 17);  // the last node on the bottom row
  EXPECT_EQ(dos_side().current, 29);
  keys({key::kRollDown, key::kRet});
  tree_screen(kOriginNormal);
  // Roll Down moves the cursor up six rows inside the window, from 12 to 6, before any scrolling.
  EXPECT_EQ(dos_side().tree_row, 6);
  EXPECT_EQ(dos_side().tree_top, 17);
}

TEST_F(TreeTest, TargetModeIgnoresOperationKeysAndHelp) {
  dir("SUB");
  rebuild_tree();
  tx5().normal_mode = 0;
  keys({ch('d'), key::f(2), key::f(4), key::kHelp, ch('m'), key::kEsc});
  EXPECT_EQ(tree_screen(kOriginNormal), kScreenEsc);
  EXPECT_TRUE(std::filesystem::exists(a / "SUB"));
  EXPECT_EQ(fe->bells, 0);
}

TEST_F(TreeTest, HeaderShowsTheVolumeLabel) {
  ASSERT_EQ(pc98::dos_set_volume_label(1, "MYDISK"), 0);
  keys({key::kEsc});
  tree_screen(kOriginNormal);
  EXPECT_EQ(row_text(3, 1, 23), "  ボリューム名 : MYDISK");
  EXPECT_EQ(row_text(3, 56, 10), "空き容量 :");
  EXPECT_EQ(row_text(3, 76, 2), "KB");
}

TEST_F(TreeTest, PreviewShowsTheFirstFilesOfTheNodeUnderTheCursorWhileNoKeyWaits) {
  dir("SUB");
  for (int i = 0; i < 30; ++i) file("SUB/F" + std::to_string(i + 10) + ".TXT", "x");
  rebuild_tree();
  dos_side().tree_row = 1;
  EXPECT_THROW(tree_screen(kOriginNormal), pc98::KeysExhausted);  // waits after the preview
  EXPECT_EQ(row_text(5, 52, 13), "F10     .TXT ");
  EXPECT_EQ(row_text(5, 66, 13), "F11     .TXT ");
  // Two columns of 13 rows hold 26 names, and the 26th counted from F10 is F35.
  EXPECT_EQ(row_text(17, 66, 13), "F35     .TXT ");  // 26 entries at most
  EXPECT_EQ(dos_side().list.count, 26);
  EXPECT_EQ(dos_side().list.limit, 200);
}

TEST_F(TreeTest, DirectEntryOpensTheCurrentDirectoryOnceWithoutAScan) {
  dir("WORK/DEEP");
  file("WORK/A.TXT", "a");
  ASSERT_EQ(pc98::dos_chdir("A:\\WORK"), 0);
  tx5().direct_entry = 1;
  keys({key::kEsc});
  EXPECT_EQ(dos_side_entry(kOriginNormal), kScreenEsc);
  EXPECT_EQ(tx5().direct_entry, 0);
  // A scan would have found WORK and DEEP too and given 3.
  EXPECT_EQ(dos_side().node_count, 1);
  EXPECT_EQ(row_text(3, 1, 28), "ディレクトリ名 : A:\\WORK\\*.*");
}

TEST_F(TreeTest, HostNamesThatAreNoDosNamesAppearUnderTheirAlias) {
  dir("a long directory name");
  rebuild_tree();
  ASSERT_EQ(dos_side().node_count, 2);
  EXPECT_NE(std::string(dos_side().nodes[1].path.data()).find('~'), std::string::npos);
}

}  // namespace
