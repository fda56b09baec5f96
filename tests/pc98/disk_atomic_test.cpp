#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc98/disk_bios.h"
#include "pc98/disk_image.h"
#include "pc98/drive_map.h"
#include "pc98/machine.h"

using namespace pc98;

namespace {

// Writes every track of cylinders 1..4 with one value per call, in a child
// process that dies at a chosen step or at a random moment.
class Atomic : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "diskatom.XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void boot(const std::string& path) {
    DriveMap map;
    map.drives.push_back({'A', DriveMapEntry::Kind::kDirectory, dir_, 0x80});
    map.drives.push_back({'B', DriveMapEntry::Kind::kFloppy, path, 0x90});
    set_drive_map(std::move(map));
    disk_forget_images();
    boot_for_test();
  }

  // A formatted SK floppy filled with 0x40 (formats by extension).
  std::string make(const char* name) {
    const std::string path = dir_ + "/" + name;
    boot(path);
    for (int t = 0; t < kImageTracks; ++t) {
      const int c = t / 2, h = t % 2;
      const bool fm = t == 0;
      std::vector<uint8_t> ids;
      for (int r = 1; r <= 26; ++r)
        ids.insert(ids.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(h),
                               static_cast<uint8_t>(r), static_cast<uint8_t>(fm ? 0 : 1)});
      DiskRequest rq{static_cast<uint8_t>(fm ? 0x1D : 0x5D), 0x90, static_cast<uint8_t>(c),
                     static_cast<uint8_t>(h), 0x40, static_cast<uint8_t>(fm ? 0 : 1), ids};
      EXPECT_EQ(disk_bios(rq), 0);
    }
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
    if (!std::all_of(track.begin(), track.end(), [&](uint8_t b) { return b == track[0]; }))
      return -2;
    return track[0];
  }

  std::string dir_;
};

const char* g_die_at = nullptr;
void die_at_step(const char* step) {
  if (g_die_at && std::strcmp(step, g_die_at) == 0) ::_exit(0);
}

}  // namespace

TEST_F(Atomic, KilledAtAnyStepLeavesTheOldOrTheNewImage) {
  struct Step { const char* file; const char* step; uint8_t command; bool lands; };
  // Raw and D88 sector writes go in place through the journal (complete
  // once written: the next use finishes it); every IMD write is a new file
  // renamed over the old one.
  const Step steps[] = {
      {"a.img", "journal-written", 0x55, true},  {"a.img", "journal-synced", 0x55, true},
      {"a.img", "patch-written", 0x55, true},    {"a.img", "patched", 0x55, true},
      {"b.d88", "journal-written", 0x59, true},  {"b.d88", "patch-written", 0x59, true},
      {"c.imd", "temp-written", 0x55, false},    {"c.imd", "synced", 0x55, false},
      {"c.imd", "renamed", 0x55, true},
  };
  for (const Step& s : steps) {
    const std::string path = make(s.file);
    const pid_t pid = ::fork();
    if (pid == 0) {
      g_die_at = s.step;
      set_atomic_write_hook(die_at_step);
      ::_exit(100 + write_track(1, 0, 0x11, s.command));  // the step was never reached
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.file << " " << s.step << " status " << status;
    disk_forget_images();
    // The journal of a write that had reached it is finished on next use:
    // the write lands whole; before that point the image is the old one.
    const int v = track_value(1, 0);
    EXPECT_EQ(v, s.lands ? 0x11 : 0x40) << s.file << " " << s.step;
    EXPECT_FALSE(journal_pending(path)) << s.file << " " << s.step;
    auto loaded = load_image_file(path, nullptr);
    ASSERT_TRUE(loaded.has_value()) << s.file << " " << s.step;
    if (s.command == 0x59 && s.lands) {
      EXPECT_TRUE(loaded->image.tracks[2].sectors[25].deleted) << s.step;
    }
  }
}

TEST_F(Atomic, TornJournalIsDroppedAndTheImageStaysOld) {
  const std::string path = make("t.img");
  std::ofstream(journal_path(path), std::ios::binary) << "SKJ1 half a journal";
  disk_forget_images();
  EXPECT_EQ(track_value(1, 0), 0x40);
  EXPECT_FALSE(journal_pending(path));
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
  auto bytes_of = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
  };
  for (const char* name : {"a.img", "b.d88", "c.imd"}) {
    SCOPED_TRACE(name);
    const std::string path = make(name);
    const auto before = bytes_of(path);
    {
      DiskBatch batch(0x90);
      ASSERT_TRUE(batch.active());
      for (int c = 1; c <= 10; ++c) ASSERT_EQ(write_track(c, 1, static_cast<uint8_t>(c)), 0);
      EXPECT_EQ(track_value(5, 1), 5);      // reads see the writes,
      EXPECT_EQ(bytes_of(path), before);  // the file does not
    }
    // Ended without a commit: nothing landed.
    EXPECT_EQ(bytes_of(path), before);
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
  auto temp_dir = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "diskhold.XXXXXX").string();
    return std::string(::mkdtemp(templ.data()));
  };
  const std::string x = temp_dir(), y = temp_dir();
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
  std::filesystem::remove_all(x);
  std::filesystem::remove_all(y);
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
  for (pid_t p : pids) {
    int status = 0;
    ::waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  disk_forget_images();
  for (int c = 1; c <= 40; ++c) EXPECT_EQ(track_value(c, 1), c) << c;
}

namespace {

// Puts bytes straight into a file, as a crash would leave it when the
// host never wrote some changes back to the medium.
void overwrite(const std::string& path, uint64_t offset, size_t length, uint8_t value) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  const std::vector<char> bytes(length, static_cast<char>(value));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Where cylinder c head 0 of a raw SK image lies.
uint64_t raw_track_at(int c) { return 3328 + static_cast<uint64_t>(2 * c - 1) * 6656; }

}  // namespace

TEST_F(Atomic, ImageChangesNeverFlushedAreRedoneFromTheJournal) {
  // A write flushes its journal record only; the image's own flush comes
  // later.  A crash before it may lose image changes: the chain of records
  // brings back every one of them, and a torn last record ends the chain.
  struct Case { bool tear_third; int expect3; };
  for (const Case k : {Case{false, 0x23}, Case{true, 0x40}}) {
    const std::string path = make("j.img");
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (int c = 1; c <= 3; ++c)
        if (write_track(c, 0, static_cast<uint8_t>(0x20 + c)) != 0) ::_exit(1);
      ::_exit(0);  // killed: no end-of-process flush
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(journal_pending(path));
    for (int c = 1; c <= 3; ++c) overwrite(path, raw_track_at(c), 6656, 0x40);
    if (k.tear_third) {
      const uint64_t record = 32 + 8 + 12 + 6656;
      overwrite(journal_path(path), 2 * record + 100, 1, 0x99);
    }
    disk_forget_images();
    EXPECT_EQ(track_value(1, 0), 0x21);
    EXPECT_EQ(track_value(2, 0), 0x22);
    EXPECT_EQ(track_value(3, 0), k.expect3);
    EXPECT_FALSE(journal_pending(path));
    std::filesystem::remove(path);
    std::filesystem::remove(journal_path(path));
  }
}

TEST_F(Atomic, OwnWritesNeedNoRedoButOtherProcessesRedoThemUntilFlushed) {
  const std::string path = make("o.d88");
  ASSERT_EQ(write_track(2, 1, 0x31), 0);
  ASSERT_EQ(write_track(3, 1, 0x32), 0);
  EXPECT_FALSE(journal_pending(path));  // this process's changes are in the image
  EXPECT_EQ(track_value(3, 1), 0x32);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(journal_pending(path) ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process redoes them";
  flush_journals();
  const pid_t after = ::fork();
  if (after == 0) ::_exit(journal_pending(path) ? 1 : 0);
  ::waitpid(after, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "closed by the flush";
  EXPECT_EQ(track_value(2, 1), 0x31);
}
