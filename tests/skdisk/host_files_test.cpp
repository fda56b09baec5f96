// Outputs on the file systems archives leave on: FAT (no hard links, no
// unnamed files) and a read-only mount.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

#include "pc98/core/host_file.h"
#include "tests/skdisk/test_support.h"

namespace {

namespace fs = std::filesystem;
using skdisk_test::sk;
using test::read_file;
using test::TempDir;
using test::write_file;

// The exit status is the whole result: a program that is not installed makes the shell return
// nonzero and so reads as false, like a command that failed.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A FAT file system mounted at dir/fat: the kernel's vfat on a loop device
// where it has one, else fusefat; empty when neither can be had here.
class FatMount {
 public:
  explicit FatMount(const TempDir& dir) : image_(dir / "fat.img"), at_(dir / "fat") {
    fs::create_directory(at_);
    // Returning here leaves unmount_ empty, which mounted() reports as no mount. The paths stand
    // in single quotes for the shell, so they must not contain one themselves.
    if (!run("truncate -s 16M '" + image_ + "' && mkfs.vfat '" + image_ + "'")) return;
    if (run("mount -o loop '" + image_ + "' '" + at_ + "'")) {
      // Set only once the mount has succeeded: the command serves both as the flag for mounted()
      // and as what the destructor runs, and it differs between the kernel's mount and fusefat.
      unmount_ = "umount '" + at_ + "'";
    } else if (run("fusefat -o rw+ '" + image_ + "' '" + at_ + "'")) {
      unmount_ = "fusermount -u '" + at_ + "'";
    }
  }
  // In the test the mount is a local and the TempDir belongs to the fixture, so this runs before
  // the directory around the mount point goes away.
  ~FatMount() {
    if (!unmount_.empty()) run(unmount_);
  }
  bool mounted() const { return !unmount_.empty(); }
  const std::string& path() const { return at_; }

 private:
  std::string image_, at_, unmount_;
};

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    image = dir / "vol.d88";
    ASSERT_EQ(sk({"mkfs", "-V", "FAT", image}).code, 0);
    write_file(dir / "a.txt", "ABC\r\n");
    write_file(dir / "b.txt", "DEF\r\n");
    ASSERT_EQ(sk({"put", image, dir / "a.txt", "AAA-01"}).code, 0);
    ASSERT_EQ(sk({"put", image, dir / "b.txt", "BBB-01"}).code, 0);
  }
  TempDir dir;
  std::string image;
};

std::vector<std::string> names_under(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.push_back(e.path().lexically_relative(dir).string());
  // Directory iteration has no fixed order; sorting allows a comparison with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(HostFiles, EveryOutputLandsOnFatAndATakenNameIsKept) {
  FatMount fat(dir);
  if (!fat.mounted()) GTEST_SKIP() << "no FAT file system can be mounted here (vfat or fusefat)";
  const std::string at = fat.path();

  // The writer's steps on their own: a new name, a taken one kept, one
  // replaced, and a rename that must not replace.
  bool taken = false;
  std::string error;
  ASSERT_TRUE(pc98::write_host_file(at + "/one", "first", false, &taken, &error)) << error;
  EXPECT_FALSE(pc98::write_host_file(at + "/one", "second", false, &taken, &error));
  EXPECT_TRUE(taken);
  EXPECT_EQ(read_file(at + "/one"), "first");
  // The third argument decides about a taken name: false kept "first" above, true replaces it.
  ASSERT_TRUE(pc98::write_host_file(at + "/one", "third", true, &taken, &error)) << error;
  EXPECT_EQ(read_file(at + "/one"), "third");
  write_file(at + "/two", "2");
  EXPECT_FALSE(pc98::rename_new(at + "/two", at + "/one"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file(at + "/one"), "third");
  // Both files have to go, or they would turn up in the complete listing at the end.
  fs::remove(at + "/one");
  fs::remove(at + "/two");

  const auto get = sk({"get", image, "AAA-01", at + "/a.txt"});
  ASSERT_EQ(get.code, 0) << get.err;
  // get ends the host file with a 1Ah byte after the text that was put.
  EXPECT_EQ(read_file(at + "/a.txt"), "ABC\r\n\x1A");
  write_file(at + "/b.txt", "mine");
  // With -n a name already taken is no error: the command succeeds and the file keeps its content.
  ASSERT_EQ(sk({"get", "-n", image, "BBB-01", at + "/b.txt"}).code, 0);
  EXPECT_EQ(read_file(at + "/b.txt"), "mine");

  const auto all = sk({"get", "-a", image, at + "/all"});
  ASSERT_EQ(all.code, 0) << all.err;
  const auto ex = sk({"extract", "-o", at + "/ex", image});
  ASSERT_EQ(ex.code, 0) << ex.err;
  // extract makes a folder named after the image, vol for vol.d88, and BBB-01 becomes BBB.01 on
  // the host.
  EXPECT_EQ(read_file(at + "/ex/vol/BBB.01"), "DEF\r\n\x1A");
  // Again, keeping what is there: one file changed since is left alone
  // (made anew: fusefat does not truncate).
  fs::remove(at + "/ex/vol/AAA.01");
  write_file(at + "/ex/vol/AAA.01", "mine");
  const auto again = sk({"extract", "-n", "-o", at + "/ex", image});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(read_file(at + "/ex/vol/AAA.01"), "mine");
  // The list is exact, directories included, so a temporary file left behind by one of the writers
  // would fail it.
  EXPECT_EQ(names_under(at), (std::vector<std::string>{"a.txt", "all", "all/AAA.01", "all/BBB.01", "b.txt", "ex",
                                                       "ex/vol", "ex/vol/AAA.01", "ex/vol/BBB.01"}));
}

TEST_F(HostFiles, AReadOnlyMountIsNamedAsSuch) {
  const std::string ro = dir / "ro";
  fs::create_directory(ro);
  if (::mount(dir.path().c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "no bind mounts here";
  // Linux ignores the read-only flag on the call that creates a bind mount, so it takes a second
  // call that remounts it.
  const bool read_only = ::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  std::vector<std::vector<std::string>> runs = {
      {"extract", "-o", ro + "/new/deeper", image},
      {"extract", "-o", ro, image},
      {"get", "-a", image, ro + "/all"},
      {"get", image, "AAA-01", ro + "/a.txt"},
  };
  for (const auto& args : runs) {
    // Leaves the loop instead of the test, so that the umount below still runs. For the same
    // reason the checks in the loop are EXPECT and not ASSERT.
    if (!read_only) break;
    const auto r = sk(args);
    EXPECT_NE(r.code, 0) << args[0];
    EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << args[0] << ": " << r.err;
  }
  ::umount(ro.c_str());
  if (!read_only) GTEST_SKIP() << "no read-only mounts here";
}

}  // namespace
