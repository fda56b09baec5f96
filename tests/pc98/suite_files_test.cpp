// The suite's files on the host: the shared directory beside the programs
// and the installation directory of a session without a usable TX5.
#include "pc98/core/suite_files.h"

#include <sys/stat.h>

#include "pc98/dos/dos_init.h"
#include "tests/pc98/dos_fixture.h"

namespace {

namespace fs = std::filesystem;

using SuiteFiles = DosDrives;

TEST_F(SuiteFiles, ShareDirectoryBesideTheExecutable) {
  const std::string exe = host("prefix/bin/tx5");
  EXPECT_EQ(pc98::share_dir_of_executable(exe), "");  // neither directory
  fs::create_directories(host("prefix/share"));
  EXPECT_EQ(pc98::share_dir_of_executable(exe), host("prefix/share") + "/");  // the build tree
  fs::create_directories(host("prefix/share/typrex5"));
  EXPECT_EQ(pc98::share_dir_of_executable(exe), host("prefix/share/typrex5") + "/");  // an installed prefix
  EXPECT_EQ(pc98::share_dir_of_executable(""), "");
  // This test runs from the build tree, which has the sample table.
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(pc98::read_share_file("SK78A.TBL", &bytes));
  EXPECT_EQ(bytes.size(), 60706u);
  for (const char* bad : {"", ".", "..", "../share/SK78A.TBL", "NONE.TBL"})
    EXPECT_FALSE(pc98::read_share_file(bad, &bytes)) << bad;
}

TEST_F(SuiteFiles, PerUserDirectoryFollowsXdg) {
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* dir;
  } cases[] = {{"/x/config", "/h", "/x/config/typrex5"},
               {"relative", "/h", "/h/.config/typrex5"},  // not absolute: ignored
               {nullptr, "/h", "/h/.config/typrex5"},
               {nullptr, "", ""}};
  const char* saved_home = std::getenv("HOME");
  const std::string home_value = saved_home ? saved_home : "";
  for (const Case& c : cases) {
    if (c.xdg)
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", c.home, 1);
    EXPECT_EQ(pc98::user_config_dir(), c.dir) << c.home;
  }
  unsetenv("XDG_CONFIG_HOME");
  if (saved_home)
    setenv("HOME", home_value.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST_F(SuiteFiles, InstallationDirectoryThatCanBeUsedStays) {
  std::string note;
  // TX5 names a directory that can take a new TX.ENV.
  EXPECT_EQ(pc98::settle_install_dir("B:\\", host("user"), &note), "");
  // TX5 unset, TX.ENV in the current directory.
  write_host("a/TX.ENV", std::string(233, '\0'));
  EXPECT_EQ(pc98::settle_install_dir(nullptr, host("user"), &note), "");
  EXPECT_EQ(note, "");
  EXPECT_FALSE(host_exists("user"));
}

TEST_F(SuiteFiles, PerUserDirectoryBecomesANewDrive) {
  std::string note;
  // TX5 unset and no TX.ENV: the per-user directory, made, on the next letter.
  EXPECT_EQ(pc98::settle_install_dir(nullptr, host("home/.config/typrex5"), &note), "D:\\");
  EXPECT_EQ(note, "");
  EXPECT_EQ(pc98::dos_drive_count(), 4);
  EXPECT_EQ(pc98::dos_drive_unit(3), 0x82);  // the third directory drive
  int handle = -1;
  ASSERT_EQ(pc98::dos_create("D:\\TX.ENV", pc98::dos_attr::kNormal, &handle), 0);
  pc98::dos_close(handle);
  EXPECT_TRUE(host_exists("home/.config/typrex5/TX.ENV"));
}

TEST_F(SuiteFiles, PerUserDirectoryInsideADriveIsReachedThroughIt) {
  std::string note;
  // TX5 names a directory that does not exist: the per-user one instead, with a note.
  EXPECT_EQ(pc98::settle_install_dir("A:\\NO\\SUCH", host("b/conf/typrex5"), &note), "B:\\CONF\\TYPREX5\\");
  EXPECT_NE(note.find("A:\\NO\\SUCH\\"), std::string::npos);
  EXPECT_EQ(pc98::dos_drive_count(), 3);
  // Without a per-user directory nothing changes.
  EXPECT_EQ(pc98::settle_install_dir("A:\\NO\\SUCH", "", &note), "");
}

}  // namespace
