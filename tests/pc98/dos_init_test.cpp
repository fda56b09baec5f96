// The start drive and directory come from the host's current directory.
#include <unistd.h>

#include <fstream>

#include "tests/pc98/dos_fixture.h"

namespace {

class StartDriveTest : public DosDrives {
 protected:
  void SetUp() override {
    DosDrives::SetUp();
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    saved = buf;
  }
  void TearDown() override {
    ASSERT_EQ(chdir(saved.c_str()), 0);
    DosDrives::TearDown();
  }
  // Boots a fresh machine with the host's current directory at rel.
  void start_in(const std::string& rel) {
    ASSERT_EQ(chdir((base / rel).c_str()), 0);
    pc98::boot_for_test();
  }
  std::string saved;
};

TEST_F(StartDriveTest, DriveAndDirectoryOfTheHostsCurrentDirectory) {
  std::filesystem::create_directories(base / "b/Long Name/sub");
  start_in("b/Long Name/sub");
  EXPECT_EQ(pc98::dos_get_default_drive(), 1);
  char cd[80];
  ASSERT_EQ(pc98::dos_get_current_dir(0, cd, sizeof cd), 0);
  EXPECT_STREQ(cd, "LONGNA~1\\SUB");
  // The same file through the DOS path and the host path.
  std::ofstream("here.txt") << "x";
  int h = 0;
  EXPECT_EQ(pc98::dos_open("HERE.TXT", pc98::kOpenRead, &h), 0);
  pc98::dos_close(h);
}

TEST_F(StartDriveTest, LongestMatchWinsAndOutsideMeansA) {
  std::string error;
  auto map = pc98::parse_drive_map("A=" + base.string() + " B=" + b(), &error);
  ASSERT_TRUE(map) << error;
  pc98::set_drive_map(*map);
  start_in("b");
  EXPECT_EQ(pc98::dos_get_default_drive(), 1);
  start_in("a");
  EXPECT_EQ(pc98::dos_get_default_drive(), 0);
  char cd[80];
  ASSERT_EQ(pc98::dos_get_current_dir(0, cd, sizeof cd), 0);
  EXPECT_STREQ(cd, "A");
  ASSERT_EQ(chdir("/"), 0);
  pc98::boot_for_test();
  EXPECT_EQ(pc98::dos_get_default_drive(), 0);
  ASSERT_EQ(pc98::dos_get_current_dir(1, cd, sizeof cd), 0);
  EXPECT_STREQ(cd, "");
}

}  // namespace
