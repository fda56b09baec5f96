// What a crash, a copy or a closed directory leaves the image store to
// face: a file whose length changed before its data was flushed, a copy
// that carries the pointer to the original's journal, a directory that
// cannot be listed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pc98/disk/image_store.h"
#include "tests/support/fixture.h"

using namespace pc98;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  for (uint8_t& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

std::vector<uint8_t> resized(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// An image that grows as an IMD does when a compressed sector becomes full
// data: a change in the middle, and new bytes from near the old end on.
struct Growth {
  std::vector<uint8_t> old_bytes = noise(14483, 1);
  std::vector<uint8_t> new_bytes = [this] {
    auto bytes = resized(old_bytes, 14865);
    const auto middle = noise(600, 2), tail = noise(14865 - 14000, 3);
    std::copy(middle.begin(), middle.end(), bytes.begin() + 6000);
    std::copy(tail.begin(), tail.end(), bytes.begin() + 14000);
    return bytes;
  }();
  // The old bytes with the middle change made.
  std::vector<uint8_t> partly_new() const {
    auto bytes = old_bytes;
    std::copy(new_bytes.begin() + 6000, new_bytes.begin() + 6600, bytes.begin() + 6000);
    return bytes;
  }
};

TEST(ImageJournal, AStateLeftWhileTheLengthChangedIsTheOldOrTheNewOne) {
  const Growth g;
  struct Case {
    const char* what;
    std::vector<uint8_t> from, to, state;
    bool fits;
  };
  auto other = g.old_bytes;
  other[100] ^= 1;
  auto garbage = resized(g.old_bytes, g.new_bytes.size());
  garbage[g.old_bytes.size() + 3] = 0xFF;
  const Case cases[] = {
      // Growing: the new length was committed before the data.
      {"old", g.old_bytes, g.new_bytes, g.old_bytes, true},
      {"old, grown by zeros", g.old_bytes, g.new_bytes, resized(g.old_bytes, g.new_bytes.size()), true},
      {"partly new, grown by zeros", g.old_bytes, g.new_bytes, resized(g.partly_new(), g.new_bytes.size()), true},
      {"new", g.old_bytes, g.new_bytes, g.new_bytes, true},
      {"new, cut at the old length", g.old_bytes, g.new_bytes, resized(g.new_bytes, g.old_bytes.size()), true},
      {"another image, grown by zeros", g.old_bytes, g.new_bytes, resized(other, g.new_bytes.size()), false},
      {"old, grown by other bytes", g.old_bytes, g.new_bytes, garbage, false},
      {"longer than either", g.old_bytes, g.new_bytes, resized(g.new_bytes, g.new_bytes.size() + 512), false},
      // Shrinking: the file is cut last.
      {"shrinking: old", g.new_bytes, g.old_bytes, g.new_bytes, true},
      {"shrinking: new, not yet cut", g.new_bytes, g.old_bytes,
       [&] {
         auto bytes = g.new_bytes;
         std::copy(g.old_bytes.begin(), g.old_bytes.end(), bytes.begin());
         return bytes;
       }(),
       true},
      {"shrinking: new, grown by zeros", g.new_bytes, g.old_bytes, resized(g.old_bytes, g.new_bytes.size()), true},
      {"shrinking: new", g.new_bytes, g.old_bytes, g.old_bytes, true},
      {"shrinking: old, cut at the new length", g.new_bytes, g.old_bytes, resized(g.new_bytes, g.old_bytes.size()),
       true},
      {"shrinking: another image, cut", g.new_bytes, g.old_bytes, resized(other, g.old_bytes.size()), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = make_journal(c.from, c.to);
    const auto journal = parse_journal(bytes);
    ASSERT_TRUE(journal.has_value());
    EXPECT_EQ(journal_fits(*journal, c.state), c.fits);
    if (!c.fits) continue;
    auto state = c.state;
    apply_journal(*journal, state);
    EXPECT_TRUE(state == c.to);
  }
}

const char* g_die_at = nullptr;
bool die_at(const char* step) {
  if (std::strcmp(step, g_die_at) == 0) ::_exit(0);
  return true;
}

// Lands to over the file holding from, in a child killed at step.
void land_killed_at(const char* step, const std::string& path, const std::vector<uint8_t>& from,
                    const std::vector<uint8_t>& to) {
  test::write_bytes(path, from);
  const pid_t pid = ::fork();
  if (pid == 0) {
    g_die_at = step;
    set_landing_hook(die_at);
    std::string message;
    land_image(path, from, to, &message);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(landing_pending(path));
}

TEST(ImageStore, ACutBeforeTheGrownImageWasFlushedIsFinished) {
  // The file system kept the new length and none of the data: the old
  // bytes followed by zeros, and the journal intact beside them.
  const test::TempDir dir;
  const Growth g;
  const std::string path = (dir.path() / "v.imd").string();
  land_killed_at("marked", path, g.old_bytes, g.new_bytes);
  test::write_bytes(path, resized(g.old_bytes, g.new_bytes.size()));
  std::string error;
  ASSERT_TRUE(recover_image(path, &error)) << error;
  EXPECT_TRUE(test::read_bytes(path) == g.new_bytes);
  EXPECT_FALSE(landing_pending(path));
}

// cp -a, rsync -X and tar --xattrs take the image's attributes along.
bool copy_with_attributes(const std::string& from, const std::string& to) {
  fs::copy_file(from, to);
  std::vector<char> names(4096);
  const ssize_t n = ::listxattr(from.c_str(), names.data(), names.size());
  if (n <= 0) return false;
  for (const char* name = names.data(); name < names.data() + n; name += std::strlen(name) + 1) {
    std::vector<char> value(4096);
    const ssize_t size = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (size < 0 || ::setxattr(to.c_str(), name, value.data(), static_cast<size_t>(size), 0) != 0) return false;
  }
  return true;
}

TEST(ImageStore, ACopyOfAHalfWrittenImageLeavesTheOriginalItsJournal) {
  const test::TempDir dir;
  const Growth g;
  const std::string original = (dir.path() / "a.img").string();
  const std::string copy = (dir.path() / "copy.img").string();
  land_killed_at("patch-written", original, g.old_bytes, g.new_bytes);
  if (!copy_with_attributes(original, copy)) GTEST_SKIP() << "no user attributes here";
  const auto torn = test::read_bytes(original);
  ASSERT_NE(torn, g.new_bytes);
  // The copy is mended from the journal it points to, which stays.
  std::string error;
  ASSERT_TRUE(recover_image(copy, &error)) << error;
  EXPECT_TRUE(test::read_bytes(copy) == g.new_bytes);
  EXPECT_FALSE(landing_pending(copy));
  EXPECT_TRUE(fs::exists(journal_path(original)));
  // A copy whose bytes the journal does not fit drops only its pointer.
  test::write_bytes(copy, g.old_bytes);
  ASSERT_TRUE(copy_with_attributes(original, (dir.path() / "second.img").string()));
  const std::string second = (dir.path() / "second.img").string();
  test::write_bytes(second, noise(4000, 9));
  ASSERT_TRUE(recover_image(second, &error)) << error;
  EXPECT_FALSE(landing_pending(second));
  EXPECT_TRUE(fs::exists(journal_path(original)));
  // The original finishes its own.
  ASSERT_TRUE(test::read_bytes(original) == torn);
  ASSERT_TRUE(recover_image(original, &error)) << error;
  EXPECT_TRUE(test::read_bytes(original) == g.new_bytes);
  EXPECT_FALSE(landing_pending(original));
}

TEST(ImageLock, AnImageInADirectoryThatCannotBeListedCanBeRead) {
  const test::TempDir dir;
  const fs::path closed = dir.path() / "closed";
  fs::create_directory(closed);
  test::write_bytes(closed / "v.img", noise(1024, 4));
  // Root reads any directory: the check runs as nobody then.
  const bool root = ::geteuid() == 0;
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(closed.c_str(), root ? 0711 : 0311);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    std::string error;
    ImageLock lock;
    if (!lock.acquire((closed / "v.img").string(), &error, true)) ::_exit(1);
    lock.release();
    // A missing image there has nothing to lock: refused, with its reason.
    if (lock.acquire((closed / "none.img").string(), &error, true) || error.empty()) ::_exit(2);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod(closed.c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
