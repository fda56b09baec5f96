// Every writing verb lands as one: one journal (or one new file) per
// command, so a kill at any moment leaves the old or the new floppy.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pc98/disk/image_store.h"
#include "tests/skdisk/test_support.h"

namespace {

namespace fs = std::filesystem;
using skdisk_test::sk;

// The landing hook is a plain function without a context argument, so its counter has to be a
// global.
int g_landings = 0;
bool count_landings(const char* step) {
  // A landing passes through one of these two steps: a synced journal for a change in place, a
  // rename for a new file. Returning true lets the landing go on.
  if (std::strcmp(step, "journal-synced") == 0 || std::strcmp(step, "renamed") == 0) ++g_landings;
  return true;
}

const char* g_die_at = nullptr;
bool die_at(const char* step) {
  // _exit runs no destructors and flushes nothing, much like a kill, and keeps the child from
  // removing the TempDir it shares with the parent. Status 0 means the step was reached; a command
  // that runs to its end exits with 10 or more.
  if (std::strcmp(step, g_die_at) == 0) ::_exit(0);
  return true;
}

class Landing : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    image = dir / (std::string("vol") + GetParam());
    ASSERT_EQ(sk({"mkfs", "-V", "VOL001", image}).code, 0);
    test::write_file(dir / "small.txt", "ABC\r\n");
    test::write_file(dir / "large.txt", std::string(40000, 'A') + "\r\n");
    for (const char* name : {"ONE.01", "TWO.01", "THREE.01"})
      ASSERT_EQ(sk({"put", image, dir / "small.txt", name}).code, 0);
  }
  // The hook is global and would otherwise outlast a test that failed halfway.
  void TearDown() override { pc98::set_landing_hook(nullptr); }

  test::TempDir dir;
  std::string image;
};

// The + 1 drops the dot, which gtest does not accept in a test name: ".d88" becomes "d88".
INSTANTIATE_TEST_SUITE_P(Containers, Landing, ::testing::Values(".img", ".d88", ".imd"),
                         [](const auto& param_info) { return std::string(param_info.param + 1); });

TEST_P(Landing, EveryWritingVerbIsOneLanding) {
  // The order matters, since later commands use what earlier ones left: FOUR.01 is put and then
  // removed, FIVE.01 becomes SIX.01 before attrib changes it. The undelete names its files by
  // address, 01002 and 01003, where the one-sector TWO.01 and THREE.01 began.
  const std::vector<std::vector<std::string>> commands = {
      {"put", image, dir / "small.txt", "FOUR.01"},
      {"put", image, dir / "large.txt", "FIVE.01"},
      {"put", "--force", image, dir / "large.txt", "ONE.01"},
      {"rm", image, "TWO.01", "THREE.01", "FOUR.01"},
      {"undelete", image, "01002=TWO.01", "01003"},
      {"ren", image, "FIVE.01", "SIX.01"},
      {"attrib", image, "SIX.01", "--count", "07", "--flags", "K--F", "--date", "261225"},
      {"label", image, "-V", "NEWVOL", "-t", "MULT"},
      {"mkfs", dir / (std::string("fresh") + GetParam())},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0] + " " + command.back());
    g_landings = 0;
    pc98::set_landing_hook(count_landings);
    const auto r = sk(command);
    // Taken off before the ASSERT, which may leave the test.
    pc98::set_landing_hook(nullptr);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(g_landings, 1);
  }
  EXPECT_EQ(sk({"fsck", image}).code, 0);
  // Nothing is left beside the images.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // The four are the image, small.txt, large.txt and the fresh image of the last command.
  EXPECT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
}

TEST_P(Landing, ADeleteOfSeveralFilesKilledHalfWayIsAllOrNothing) {
  // These steps come once the journal is safe, so the outcome expected is the same for the three:
  // the whole delete took effect.
  for (const char* step : {"journal-synced", "patch-written", "synced"}) {
    SCOPED_TRACE(step);
    const pid_t pid = ::fork();
    if (pid == 0) {
      g_die_at = step;
      // Installed after the fork, so the hook exists in the child alone and the parent's commands
      // below run through.
      pc98::set_landing_hook(die_at);
      ::_exit(10 + sk({"rm", image, "ONE.01", "TWO.01", "THREE.01"}).code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto ls = sk({"ls", image});
    EXPECT_EQ(ls.out, "") << "the journal was safe: all three are gone";
    EXPECT_EQ(sk({"fsck", image}).code, 0);
    // Puts the files back for the next step, and shows that the floppy takes writes again after
    // the interruption.
    for (const char* name : {"ONE.01", "TWO.01", "THREE.01"})
      ASSERT_EQ(sk({"put", image, dir / "small.txt", name}).code, 0);
    EXPECT_FALSE(pc98::landing_pending(image));
  }
}

TEST_P(Landing, SalvageLeavesAnInterruptedLandingAsItIs) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    g_die_at = "journal-synced";
    pc98::set_landing_hook(die_at);
    ::_exit(10 + sk({"rm", image, "ONE.01"}).code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(pc98::landing_pending(image));
  const std::string before = test::read_file(image);
  EXPECT_EQ(sk({"salvage", "-o", dir / "out", image}).code, 0);
  EXPECT_TRUE(pc98::landing_pending(image));
  // Pending journal and image bytes are both checked: salvage must neither finish the change nor
  // drop it.
  EXPECT_EQ(test::read_file(image), before);
}

// A host error is told as what happened, not as a protected or unreadable
// image: a full disk before the change was safe, and a file system that
// cannot take the finishing of an interrupted change.
int g_error_number = 0;
const char* g_fail_at = nullptr;
bool fail_at(const char* step) {
  if (std::strcmp(step, g_fail_at) != 0) return true;
  // The hook plays the failing system call: it sets errno and returns false.
  errno = g_error_number;
  return false;
}

TEST_P(Landing, AHostErrorIsToldAsWhatHappened) {
  // One interrupted change waits in the journal for the second case.
  const pid_t pid = ::fork();
  if (pid == 0) {
    g_die_at = "marked";
    pc98::set_landing_hook(die_at);
    ::_exit(10 + sk({"rm", image, "ONE.01"}).code);
  }
  ::waitpid(pid, nullptr, 0);
  // The child's status is not looked at; a journal left waiting is the proof that it died in time.
  ASSERT_TRUE(pc98::landing_pending(image));
  struct Case {
    const char* step;
    int error_number;
    const char* says;
  };
  // The read-only case goes first, while the change of the killed rm still waits in the journal
  // that its message mentions.
  const Case cases[] = {
      {"patch-written", EROFS, "read-only, and an interrupted change waits in the image's journal"},
      {"journal-synced", ENOSPC, "no space left on the device; nothing was changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    g_fail_at = c.step;
    g_error_number = c.error_number;
    pc98::set_landing_hook(fail_at);
    const auto r = sk({"put", image, dir / "small.txt", "FOUR.01"});
    pc98::set_landing_hook(nullptr);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("write-protected"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
  }
  // Neither put may have landed, not even in part.
  EXPECT_EQ(sk({"ls", image}).out.find("FOUR"), std::string::npos);
}

}  // namespace
