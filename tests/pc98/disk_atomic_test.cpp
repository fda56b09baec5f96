#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/disk/image_store.h"
#include "tests/support/files.h"

using namespace pc98;

namespace {

// Writes every track of cylinders 1..4 with one value per call, in a child
// process that dies at a chosen step or at a random moment.
class Atomic : public ::testing::Test {
 protected:
  void SetUp() override { dir = temp.path().string(); }

  void boot(const std::string& path) {
    DriveMap map;
    map.drives.push_back({'A', DriveMapEntry::Kind::kDirectory, dir, 0x80});
    map.drives.push_back({'B', DriveMapEntry::Kind::kFloppy, path, 0x90});
    set_drive_map(std::move(map));
    disk_forget_images();
    boot_for_test();
  }

  // A formatted SK floppy filled with 0x40 (formats by extension).
  std::string make(const char* name) {
    const std::string path = dir + "/" + name;
    boot(path);
    DiskBatch batch(0x90);
    for (int t = 0; t < kImageTracks; ++t) {
      const int c = t / 2, h = t % 2;
      const bool fm = t == 0;
      std::vector<uint8_t> ids;
      for (int r = 1; r <= 26; ++r)
        ids.insert(ids.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>(r),
                               static_cast<uint8_t>(fm ? 0 : 1)});
      DiskRequest rq{
          static_cast<uint8_t>(fm ? 0x1D : 0x5D), 0x90, static_cast<uint8_t>(c), static_cast<uint8_t>(h), 0x40,
          static_cast<uint8_t>(fm ? 0 : 1),       ids};
      EXPECT_EQ(disk_bios(rq), 0);
    }
    EXPECT_TRUE(batch.commit());
    return path;
  }

  static uint8_t write_track(int c, int h, uint8_t value, uint8_t command = 0x55) {
    std::vector<uint8_t> track(6656, value);
    DiskRequest rq{command, 0x90, static_cast<uint8_t>(c), static_cast<uint8_t>(h), 1, 1, track};
    return disk_bios(rq);
  }

  // Every sector of cylinder 1 head 0 holds the same byte: no call tore.
  static int track_value(int c, int h) {
    std::vector<uint8_t> track(6656);
    DiskRequest rq{0x56, 0x90, static_cast<uint8_t>(c), static_cast<uint8_t>(h), 1, 1, track};
    if (disk_bios(rq) != 0) return -1;
    if (!std::all_of(track.begin(), track.end(), [&](uint8_t b) { return b == track[0]; })) return -2;
    return track[0];
  }

  // The two writers ended well and every track they wrote (1..40 on head 1)
  // holds its value.
  static void expect_writers_landed(const pid_t (&pids)[2]) {
    for (pid_t p : pids) {
      int status = 0;
      ::waitpid(p, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    disk_forget_images();
    for (int c = 1; c <= 40; ++c) EXPECT_EQ(track_value(c, 1), c) << c;
  }

  test::TempDir temp{"diskatom"};
  std::string dir;
};

const char* g_die_at = nullptr;
bool die_at_step(const char* step) {
  if (g_die_at && std::strcmp(step, g_die_at) == 0) ::_exit(0);
  return true;
}
const char* g_fail_at = nullptr;
int g_failures_left = 0;
bool fail_at_step(const char* step) {
  if (g_fail_at && std::strcmp(step, g_fail_at) == 0 && g_failures_left > 0) {
    --g_failures_left;
    errno = EIO;
    return false;
  }
  return true;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_F(Atomic, KilledAtAnyStepLeavesTheOldOrTheNewImage) {
  // Once the journal is on the medium the write is made: the next use
  // finishes it.  Before, the image stays old.  Nothing is left beside it.
  for (const char* file : {"a.img", "b.d88", "c.imd"}) {
    for (const char* step : {"journal-synced", "marked", "patch-written", "synced"}) {
      SCOPED_TRACE(std::string(file) + " " + step);
      const std::string path = make(file);
      const pid_t pid = ::fork();
      if (pid == 0) {
        g_die_at = step;
        set_landing_hook(die_at_step);
        ::_exit(100 + write_track(1, 0, 0x11, 0x59));  // the step was never reached
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      disk_forget_images();
      EXPECT_EQ(track_value(1, 0), 0x11);
      EXPECT_FALSE(landing_pending(path));  // finished by the read
      auto loaded = load_image_file(path, nullptr);
      ASSERT_TRUE(loaded.has_value());
      if (std::strcmp(file, "a.img") != 0) {
        EXPECT_TRUE(loaded->image.tracks[2].sectors[25].deleted);
      }
      EXPECT_EQ(names_in(dir), std::vector<std::string>{file});
      std::filesystem::remove(path);
    }
  }
}

TEST_F(Atomic, AHostErrorTellsTheTruthAboutWhatLanded) {
  struct Case {
    const char* step;
    int failures;
    uint8_t expect;
    bool notice;
  };
  const Case cases[] = {
      {"journal-synced", 1, 0x40, false},  // before the change was safe: nothing changed
      {"patch-written", 1, 0x11, false},   // after: tried again at once, and landed
      {"patch-written", 99, 0x11, true},   // still failing: kept, completed at the next use
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.step) + " x" + std::to_string(k.failures));
    const std::string path = make("e.img");
    g_fail_at = k.step;
    g_failures_left = k.failures;
    set_landing_hook(fail_at_step);
    const uint8_t status = write_track(1, 0, 0x11);
    set_landing_hook(nullptr);
    EXPECT_EQ(status == 0, k.expect == 0x11) << disk_last_error();
    EXPECT_EQ(!disk_last_notice().empty(), k.notice) << disk_last_notice();
    EXPECT_EQ(landing_pending(path), k.notice);
    disk_forget_images();
    EXPECT_EQ(track_value(1, 0), k.expect);
    EXPECT_EQ(write_track(5, 0, 0x55), 0);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"e.img"});
    std::filesystem::remove(path);
  }
}

TEST_F(Atomic, AJournalIsAppliedOnlyToTheImageItWasWrittenFor) {
  // A writer is killed with its journal on the medium; then the user
  // restores another floppy under the same name, in place (cp) or by a
  // new file (mv).  The journal fits neither and is dropped.
  for (const bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "cp" : "mv");
    const std::string other = make("other.img");
    ASSERT_EQ(write_track(1, 1, 0x77), 0);
    const auto other_bytes = test::read_bytes(other);
    const std::string path = make("v.img");
    const pid_t pid = ::fork();
    if (pid == 0) {
      g_die_at = "marked";
      set_landing_hook(die_at_step);
      ::_exit(100 + write_track(2, 0, 0x11));
    }
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(landing_pending(path));
    if (in_place) {
      std::filesystem::copy_file(other, path, std::filesystem::copy_options::overwrite_existing);
    } else {
      std::filesystem::rename(other, path);
    }
    disk_forget_images();
    EXPECT_EQ(track_value(2, 0), 0x40);
    EXPECT_EQ(track_value(1, 1), 0x77);
    EXPECT_EQ(write_track(5, 0, 0x55), 0);
    EXPECT_FALSE(landing_pending(path));
    std::filesystem::remove(path);
    std::filesystem::remove(other);
  }
  // A torn journal is never applied either.
  const std::string path = make("t.img");
  std::ofstream(journal_path(path), std::ios::binary) << "SKJ2 half a journal";
  disk_forget_images();
  EXPECT_EQ(track_value(1, 0), 0x40);
  EXPECT_EQ(write_track(5, 0, 0x55), 0);
  EXPECT_FALSE(landing_pending(path));
}

TEST_F(Atomic, AReadOnlyImageWithAJournalStaysReadable) {
  const std::string path = make("r.d88");
  const pid_t pid = ::fork();
  if (pid == 0) {
    g_die_at = "journal-synced";
    set_landing_hook(die_at_step);
    ::_exit(100 + write_track(3, 1, 0x33));
  }
  ::waitpid(pid, nullptr, 0);
  ::chmod(path.c_str(), 0444);
  disk_forget_images();
  EXPECT_EQ(track_value(3, 1), 0x33);
  EXPECT_EQ(write_track(4, 1, 0x44), 0x70);  // write-protected, nothing lost
  ::chmod(path.c_str(), 0644);
  disk_forget_images();
  EXPECT_EQ(write_track(4, 1, 0x44), 0);
  EXPECT_EQ(track_value(3, 1), 0x33);
  EXPECT_FALSE(landing_pending(path));
}

TEST_F(Atomic, ACreationKilledHalfWayLeavesNothingBehind) {
  const std::string path = dir + "/n.img";
  boot(path);
  const pid_t pid = ::fork();
  if (pid == 0) {
    g_die_at = "temp-written";
    set_landing_hook(die_at_step);
    std::vector<uint8_t> ids;
    for (uint8_t r = 1; r <= 26; ++r) ids.insert(ids.end(), {0, 0, r, 0});
    DiskRequest rq{0x1D, 0x90, 0, 0, 0xE5, 0, ids};
    ::_exit(100 + disk_bios(rq));
  }
  ::waitpid(pid, nullptr, 0);
  // The bytes were written without a name: nothing is there to clean up.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{});
  make("n.img");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"n.img"});
}

TEST_F(Atomic, TwoNamesOfOneImageAreOneImage) {
  // Hard links in two directories: writers through either name exclude
  // each other, and a journal left through one name is found through the
  // other.
  const std::string path = make("h.img");
  const std::string second_dir = dir + "/sub";
  std::filesystem::create_directory(second_dir);
  const std::string link = second_dir + "/h.img";
  std::filesystem::create_hard_link(path, link);
  pid_t pids[2];
  for (int w = 0; w < 2; ++w) {
    pids[w] = ::fork();
    if (pids[w] == 0) {
      boot(w == 0 ? path : link);
      for (int c = 1 + 20 * w; c <= 20 + 20 * w; ++c)
        for (int h = 0; h < 2; ++h)
          if (write_track(c, h, static_cast<uint8_t>(c)) != 0) ::_exit(1);
      ::_exit(0);
    }
  }
  expect_writers_landed(pids);

  const pid_t pid = ::fork();
  if (pid == 0) {
    g_die_at = "patch-written";
    set_landing_hook(die_at_step);
    ::_exit(100 + write_track(50, 0, 0x50));
  }
  ::waitpid(pid, nullptr, 0);
  boot(link);
  EXPECT_EQ(track_value(50, 0), 0x50);
  EXPECT_EQ(write_track(51, 0, 0x51), 0);
  EXPECT_FALSE(landing_pending(path));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"h.img", "sub"}));
  EXPECT_EQ(test::read_bytes(path), test::read_bytes(link));
}

TEST_F(Atomic, RandomKillsNeverTearATrack) {
  for (const char* name : {"r.img", "r.d88", "r.imd"}) {
    const std::string path = make(name);
    for (int round = 0; round < 12; ++round) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        for (int k = 0;; ++k) write_track(1, 0, static_cast<uint8_t>(k));
      }
      ::usleep(static_cast<useconds_t>(2000 + round * 1500));
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      disk_forget_images();
      EXPECT_GE(track_value(1, 0), 0) << name << " round " << round;
      EXPECT_TRUE(load_image_file(path, nullptr).has_value()) << name;
    }
  }
}

TEST_F(Atomic, ABatchLandsWholeAtItsCommitOrNotAtAll) {
  for (const char* name : {"a.img", "b.d88", "c.imd"}) {
    SCOPED_TRACE(name);
    const std::string path = make(name);
    const auto before = test::read_bytes(path);
    {
      DiskBatch batch(0x90);
      ASSERT_TRUE(batch.active());
      for (int c = 1; c <= 10; ++c) ASSERT_EQ(write_track(c, 1, static_cast<uint8_t>(c)), 0);
      EXPECT_EQ(track_value(5, 1), 5);            // reads see the writes,
      EXPECT_EQ(test::read_bytes(path), before);  // the file does not
    }
    // Ended without a commit: nothing landed.
    EXPECT_EQ(test::read_bytes(path), before);
    EXPECT_EQ(track_value(5, 1), 0x40);
    {
      DiskBatch batch(0x90);
      for (int c = 1; c <= 10; ++c) ASSERT_EQ(write_track(c, 1, static_cast<uint8_t>(c)), 0);
      EXPECT_TRUE(batch.commit());
    }
    disk_forget_images();
    for (int c = 1; c <= 10; ++c) EXPECT_EQ(track_value(c, 1), c) << c;
    EXPECT_EQ(track_value(11, 1), 0x40);
    // Writes after the batch go in place again.
    ASSERT_EQ(write_track(12, 1, 12), 0);
    disk_forget_images();
    EXPECT_EQ(track_value(12, 1), 12);
    EXPECT_EQ(track_value(10, 1), 10);
  }
}

TEST(ImageHold, ALockWantedWhileHoldingAnotherImageIsWaitedForOnlySoLong) {
  // Two programs each holding one image and wanting the other's (two
  // copies crossing) must not wait for each other for ever.
  const test::TempDir temp_x{"diskhold"}, temp_y{"diskhold"};
  const std::string x = temp_x.path().string(), y = temp_y.path().string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    ImageLock lock;
    if (!lock.acquire(y + "/b.img", nullptr)) ::_exit(1);
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    ::sleep(30);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ImageHold hold;
  ASSERT_TRUE(hold.acquire(x + "/a.img", nullptr));
  ImageLock same_dir;  // satisfied by the hold
  EXPECT_TRUE(same_dir.acquire(x + "/other.img", nullptr));
  ImageLock wanted;
  std::string error;
  EXPECT_FALSE(wanted.acquire(y + "/b.img", &error, true));
  EXPECT_NE(error.find("held by another program"), std::string::npos) << error;
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(Atomic, TwoWritersLoseNoUpdate) {
  // IMD writes rewrite the whole file: without the lock one writer's
  // tracks would vanish under the other's.
  make("w.imd");
  pid_t pids[2];
  for (int w = 0; w < 2; ++w) {
    pids[w] = ::fork();
    if (pids[w] == 0) {
      disk_forget_images();
      for (int c = 1 + 20 * w; c <= 20 + 20 * w; ++c)
        if (write_track(c, 1, static_cast<uint8_t>(c)) != 0) ::_exit(1);
      ::_exit(0);
    }
  }
  expect_writers_landed(pids);
}

// A short reader keeps the shared lock across its reads: the file stays
// locked against writers in between (another process cannot take it
// exclusively), reads still come from the file, and a write of its own is
// refused rather than waiting on that lock.  No file: no lock, reads as ever.
TEST_F(Atomic, AReadLockKeepsTheImageLockedAcrossReads) {
  make("r.img");
  ASSERT_EQ(write_track(2, 0, 7), 0);
  {
    DiskReadLock lock(0x90);
    ASSERT_TRUE(lock.held());
    EXPECT_FALSE(DiskReadLock(0x90).held());  // one at a time
    EXPECT_EQ(track_value(2, 0), 7);
    const int fd = ::open((dir + "/r.img").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "a writer got in between the reads";
    ::close(fd);
    EXPECT_EQ(track_value(3, 1), 0x40);
    EXPECT_EQ(write_track(2, 0, 8), disk_status::kNotReady);
    EXPECT_EQ(track_value(2, 0), 7);
  }
  ASSERT_EQ(write_track(2, 0, 8), 0);
  EXPECT_EQ(track_value(2, 0), 8);
  boot(dir + "/missing.img");
  const int without = track_value(2, 0);
  DiskReadLock lock(0x90);
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(track_value(2, 0), without);
}

// A reader of many tracks holds the image once: its reads come from the
// load, a write meanwhile is refused rather than waiting on the hold's own
// lock, and after the hold every call goes to the file again.
TEST_F(Atomic, AReadHoldAnswersFromOneLoad) {
  make("r.img");
  ASSERT_EQ(write_track(2, 0, 7), 0);
  {
    DiskReadHold hold(0x90);
    ASSERT_TRUE(hold.held());
    EXPECT_FALSE(DiskReadHold(0x90).held());  // one at a time
    EXPECT_EQ(track_value(2, 0), 7);
    EXPECT_EQ(track_value(3, 1), 0x40);
    EXPECT_EQ(write_track(2, 0, 8), disk_status::kNotReady);
    EXPECT_EQ(track_value(2, 0), 7);
  }
  ASSERT_EQ(write_track(2, 0, 8), 0);
  EXPECT_EQ(track_value(2, 0), 8);
  // A missing image file reads in a hold as without one.
  boot(dir + "/missing.img");
  const int without = track_value(2, 0);
  DiskReadHold hold(0x90);
  EXPECT_EQ(track_value(2, 0), without);
}
