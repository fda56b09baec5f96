#include "inst/installer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "tests/support/fixture.h"
#include "toolkit/keyboard.h"
#include "toolkit/line_edit.h"
#include "toolkit/screen.h"

namespace {

namespace fs = std::filesystem;

uint64_t g_free = 0;
uint64_t free_space(int) { return g_free; }

// A: the target disk, B: the distribution disk with three files and a
// subdirectory that is not copied.
class InstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.path();
    fs::create_directories(root / "a");
    fs::create_directories(root / "b" / "SUB");
    write(root / "b" / "TX5.EXE", std::string(25000, 'x') + "end");
    write(root / "b" / "TX.ENV", std::string(233, '\0'));
    write(root / "b" / "BLOCK.DAT", std::string(kInstallBlock, 'b'));
    write(root / "b" / "SUB" / "INNER.TXT", "inner");
    map("A=" + (root / "a").string() + " B=" + (root / "b").string());
    g_free = kInstallSpaceNeeded;
    inst_set_free_space_query(free_space);
  }
  void TearDown() override { inst_set_free_space_query(nullptr); }
  void map(const std::string& drives) {
    ASSERT_TRUE(test::use_drives(drives));
    fe = &test::boot_tools();
    edit_line() = EditLine{};
  }
  static void write(const fs::path& p, const std::string& text) { test::write_file(p, text); }
  static std::string read(const fs::path& p) { return test::read_file(p); }
  test::TempDir temp{"txinst"};
  fs::path root;
  pc98::TestFrontend* fe = nullptr;
};

TEST_F(InstTest, CopiesTheSourceFilesIntoANewDirectory) {
  fe->push({key::kRet, key::kRet});  // accept the form, then the summary
  EXPECT_EQ(inst_run(), 1);
  EXPECT_EQ(read(root / "a" / "TX5" / "TX5.EXE"), read(root / "b" / "TX5.EXE"));
  EXPECT_EQ(read(root / "a" / "TX5" / "BLOCK.DAT").size(), static_cast<size_t>(kInstallBlock));
  EXPECT_EQ(read(root / "a" / "TX5" / "TX.ENV").size(), 233u);
  EXPECT_FALSE(fs::exists(root / "a" / "TX5" / "SUB"));
  EXPECT_FALSE(fs::exists(root / "a" / "TX5" / "INNER.TXT"));
  EXPECT_TRUE(fe->keys.empty());
}

TEST_F(InstTest, ExistingDirectoryIsCopiedOver) {
  fs::create_directories(root / "a" / "TX5");
  write(root / "a" / "TX5" / "TX5.EXE", "old");
  write(root / "a" / "TX5" / "KEEP.ME", "mine");
  EXPECT_EQ(inst_install("A:\\TX5\\", "B:"), 1);
  EXPECT_EQ(read(root / "a" / "TX5" / "TX5.EXE"), read(root / "b" / "TX5.EXE"));
  EXPECT_EQ(read(root / "a" / "TX5" / "KEEP.ME"), "mine");
}

TEST_F(InstTest, FreeSpaceBoundary) {
  g_free = kInstallSpaceNeeded;
  EXPECT_EQ(inst_install("A:\\TX5", "B:"), 1);
  fs::remove_all(root / "a" / "TX5");
  g_free = kInstallSpaceNeeded - 1;
  fe->push(key::kEsc);  // the free-space message
  EXPECT_EQ(inst_install("A:\\TX5", "B:"), 0);
  EXPECT_FALSE(fs::exists(root / "a" / "TX5"));
  EXPECT_EQ(fe->bells, 1);
  // Far more than 4 GB is no overflow to a small number.
  g_free = uint64_t{5} << 32;
  EXPECT_EQ(inst_install("A:\\TX5", "B:"), 1);
}

TEST_F(InstTest, EscInTheFormCopiesNothing) {
  fe->push(key::kEsc);
  EXPECT_EQ(inst_run(), -1);
  EXPECT_TRUE(fs::is_empty(root / "a"));
  EXPECT_TRUE(fe->keys.empty());
}

TEST_F(InstTest, RefusalsEachWithTheirMessage) {
  struct Case {
    const char* destination;
    const char* source;
  };
  // A drive letter without a drive, no drive at all, a source without files,
  // a directory that cannot be made under a missing parent.
  fs::create_directories(root / "b" / "EMPTY");
  for (Case c :
       {Case{"C:\\TX5", "B:"}, Case{"TX5", "B:"}, Case{"A:\\TX5", "B:\\EMPTY\\"}, Case{"A:\\NO\\SUCH\\DIR", "B:"}}) {
    int bells = fe->bells;
    fe->push(key::kEsc);
    EXPECT_EQ(inst_install(c.destination, c.source), 0) << c.destination;
    EXPECT_EQ(fe->bells, bells + 1) << c.destination;
  }
  EXPECT_FALSE(fs::exists(root / "a" / "NO"));
}

TEST_F(InstTest, AFailedCopyLeavesNoHalfFileBehind) {
  // The target name is taken by a directory: the whole copy of that file
  // cannot replace it.
  fs::create_directories(root / "a" / "TX5" / "BLOCK.DAT");
  fe->push(key::kEsc);
  EXPECT_EQ(inst_install("A:\\TX5", "B:"), 0);
  EXPECT_TRUE(fs::is_directory(root / "a" / "TX5" / "BLOCK.DAT"));
  EXPECT_FALSE(fs::exists(root / "a" / "TX5" / "TXINST.$$$"));
}

TEST_F(InstTest, CopyOntoItsOwnSourceIsRefused) {
  // Two letters over one directory: the destination is the source itself.
  map("A=" + (root / "b").string() + " B=" + (root / "b").string());
  std::string before = read(root / "b" / "TX5.EXE");
  fe->type(
      "\x19"
      "A:\\\r");                     // the form: destination A:\, source B:
  fe->push({key::kEsc, key::kRet});  // "コピーできません", then the summary
  EXPECT_EQ(inst_run(), 0);
  EXPECT_TRUE(fe->keys.empty());
  EXPECT_EQ(read(root / "b" / "TX5.EXE"), before);
  EXPECT_EQ(read(root / "b" / "BLOCK.DAT").size(), static_cast<size_t>(kInstallBlock));
}

TEST_F(InstTest, ASourceWithoutADriveInstallsTheSharedFiles) {
  // C: names no drive: the shared files beside the programs (this test runs
  // from the build tree, whose share/ holds the sample table).
  EXPECT_EQ(inst_install("A:\\TX5", "C:"), 1);
  EXPECT_EQ(test::read_bytes(root / "a" / "TX5" / "SK78A.TBL").size(), 60706u);
  EXPECT_FALSE(fs::exists(root / "a" / "TX5" / "TX5.EXE"));
  EXPECT_FALSE(fs::exists(root / "a" / "TX5" / "TXINST.$$$"));
}

TEST_F(InstTest, AFailedInstallEndsTheProgramWithStatusOne) {
  // As a program: the destination's name is taken by a file, so the
  // directory cannot be made; then a source with nothing to copy
  // (コピーできません).
  const char* bin = std::getenv("SUITE_BIN");
  ASSERT_NE(bin, nullptr);
  write(root / "keys", "<RET><ESC><RET>");  // the form, the failure, the summary
  const auto run = [&](const fs::path& source) {
    const std::string command = "cd " + test::shell_quoted(root.string()) +
                                " && env -u PC98_STATE -u TX5 PC98_HEADLESS=1 PC98_KEYS=keys PC98_DRIVES=" +
                                test::shell_quoted("A=" + (root / "a").string() + " B=" + source.string()) + " " +
                                test::shell_quoted(std::string(bin) + "/txinst") + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  write(root / "a" / "TX5", "a file");
  EXPECT_EQ(run(root / "b"), 1);
  EXPECT_EQ(read(root / "a" / "TX5"), "a file");
  fs::remove(root / "a" / "TX5");
  fs::create_directories(root / "empty");
  EXPECT_EQ(run(root / "empty"), 1);
}

}  // namespace
