#include "sktext/sk_file_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "pc98/core/bios.h"
#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "pc98/keyboard/keycodes.h"
#include "tests/sk2pc/fake_floppy.h"
#include "toolkit/disk_retry.h"

namespace {

using sktest::FakeFloppy;

struct DialogLog {
  std::vector<SkReadMessage> shown;
  std::deque<bool> answers;  // empty: give up
  bool operator()(SkReadMessage m, uint8_t) {
    shown.push_back(m);
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
};

class SkFileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { pc98::boot_for_test(); }

  SkFileReader reader() {
    return SkFileReader([this](const pc98::DiskRequest& r) { return disk(r); },
                        [this](SkReadMessage m, uint8_t u) { return dialog(m, u); });
  }
  std::vector<uint8_t> read_all(SkFileReader& r, size_t cap = 2'000'000) {
    std::vector<uint8_t> out;
    for (int c; out.size() < cap && (c = r.nextByte()) >= 0;) out.push_back(static_cast<uint8_t>(c));
    return out;
  }
  static std::span<const char, 10> name(const char* ten) { return std::span<const char, 10>(ten, 10); }

  FakeFloppy disk;
  DialogLog dialog;
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

TEST_F(SkFileReaderTest, ReadsTheSectorsOfTheExtent) {
  disk.label(2, "MANU0001  ", "01001", "01003");
  disk.put(53, pattern(3 * 256, 1));
  auto r = reader();
  ASSERT_EQ(r.checkDrive(0x90), 0);
  ASSERT_EQ(r.open(0x90, name("MANU0001  ")), 0);
  EXPECT_EQ(r.slot(), 2);
  EXPECT_EQ(r.update_count(), 3);
  auto bytes = read_all(r);
  EXPECT_EQ(bytes, pattern(2 * 256, 1));  // sectors 53 and 54 only
  EXPECT_EQ(r.nextByte(), -1);
  EXPECT_EQ(r.close(), 0);
  EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(SkFileReaderTest, IndexReadsUseTheTwoDensities) {
  auto r = reader();
  ASSERT_EQ(r.checkDrive(0x91), 0);
  ASSERT_EQ(disk.calls.size(), 2u);
  EXPECT_EQ(disk.calls[0].command, 0x16);
  EXPECT_EQ(disk.calls[0].bytes, 3328u);
  EXPECT_EQ(disk.calls[1].command, 0x56);
  EXPECT_EQ(disk.calls[1].head, 1);
  EXPECT_EQ(disk.calls[1].bytes, 6656u);
  // The image is readable: the volume label is ASCII again.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.index_image().data()) + 768, 4), "VOL1");
  EXPECT_EQ(pc98::state().graphics.access_page, 1);
}

TEST_F(SkFileReaderTest, TrackReadAhead) {
  // Sectors 60..116: the rest of track (1,0) from sector 8, all of (1,1),
  // and (2,0) up to sector 12: three calls after the index.
  disk.label(0, "BIG       ", "01008", "02013");
  disk.put(60, pattern(57 * 256, 9));
  auto r = reader();
  ASSERT_EQ(r.open(0x90, name("BIG       ")), 0);
  EXPECT_EQ(read_all(r), pattern(57 * 256, 9));
  ASSERT_EQ(disk.calls.size(), 5u);
  EXPECT_EQ(disk.calls[2].sector, 8);
  EXPECT_EQ(disk.calls[2].bytes, 19u * 256);
  EXPECT_EQ(disk.calls[3].head, 1);
  EXPECT_EQ(disk.calls[3].bytes, 26u * 256);
  EXPECT_EQ(disk.calls[4].cylinder, 2);
}

TEST_F(SkFileReaderTest, NameLookup) {
  struct Case {
    const char* label;
    const char* asked;
    int slot;  // -1: not found
  } cases[] = {
      {"ABC      X", "ABC     X ", 1},  // one-character extension moves right
      {"ABCDEFGHXY", "ABCDEFGHXY", 1},  {"ABC       ", "ABC       ", 1}, {"ABC      X", "ABC      X", 1},
      {"ABC     X ", "ABC     X ", -1},  // stored left-aligned: not the converter's form
      {"abc       ", "ABC       ", -1},
  };
  for (const auto& c : cases) {
    disk = FakeFloppy();
    disk.label(1, c.label, "01001", "01002");
    dialog = DialogLog();
    auto r = reader();
    int result = r.open(0x90, name(c.asked));
    EXPECT_EQ(result, c.slot < 0 ? -1 : 0) << c.label << " / " << c.asked;
    if (c.slot >= 0) {
      EXPECT_EQ(r.slot(), c.slot);
    } else {
      EXPECT_EQ(dialog.shown, std::vector<SkReadMessage>{SkReadMessage::kFileNotFound});
    }
  }
}

TEST_F(SkFileReaderTest, FirstOfTwoLabelsAndByteZeroOnly) {
  disk.label(3, "TWIN      ", "01001", "01002", "DDR1");  // not a file label
  disk.label(5, "TWIN      ", "01002", "01003", "HXXX");  // byte 0 "H" is enough
  disk.label(7, "TWIN      ", "01003", "01004");
  auto r = reader();
  ASSERT_EQ(r.open(0x90, name("TWIN      ")), 0);
  EXPECT_EQ(r.slot(), 5);
}

TEST_F(SkFileReaderTest, ExtentsWithoutData) {
  struct Case {
    const char* begin;
    const char* end;
    size_t bytes;
  } cases[] = {
      {"01001", "01001", 0},                                // end of data not beyond the beginning
      {"01005", "01001", 0},                                // runs backwards
      {"0A001", "01005", 0},                                // not a sector address
      {"01001", "     ", 0},        {"76226", "76226", 0},  // head 2: no sector address
      {"76126", "99126", 256},                              // past the disk: stops at its last sector
      {"76101", "76126", 25 * 256},                         // the last track
  };
  for (const auto& c : cases) {
    disk = FakeFloppy();
    disk.label(0, "F         ", c.begin, c.end);
    auto r = reader();
    ASSERT_EQ(r.open(0x90, name("F         ")), 0) << c.begin;
    EXPECT_EQ(read_all(r).size(), c.bytes) << c.begin << "-" << c.end;
    for (const auto& call : disk.calls) EXPECT_LT(call.cylinder, 77);
  }
}

TEST_F(SkFileReaderTest, CheckDriveStatuses) {
  struct Case {
    std::vector<uint8_t> statuses;
    std::deque<bool> answers;
    int result;
    std::vector<SkReadMessage> shown;
  } cases[] = {
      {{0x60}, {true}, 0, {SkReadMessage::kNoFloppy}},  // inserted, RET
      {{0x60}, {false}, -1, {SkReadMessage::kNoFloppy}},
      {{0x00, 0x70}, {false}, -1, {SkReadMessage::kWriteProtected}},
      {{0x00, 0x6F, 0x60}, {true, true}, 0, {SkReadMessage::kNoFloppy, SkReadMessage::kNoFloppy}},
      {{0x10, 0x1F, 0x00, 0x12}, {}, 0, {}},  // repeated silently
      {{0xE0}, {}, 3, {}},
      {{0x00, 0xC0}, {}, 3, {}},
  };
  for (const auto& c : cases) {
    disk = FakeFloppy();
    disk.statuses.assign(c.statuses.begin(), c.statuses.end());
    dialog = DialogLog();
    dialog.answers = c.answers;
    auto r = reader();
    EXPECT_EQ(r.checkDrive(0x90), c.result);
    EXPECT_EQ(dialog.shown, c.shown);
  }
}

TEST_F(SkFileReaderTest, DosFloppyIsNoSkFloppy) {
  disk.dos_floppy = true;
  auto r = reader();
  EXPECT_EQ(r.checkDrive(0x90), 3);
  EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(SkFileReaderTest, SilentStatusesRepeatUntilTheDriveSettles) {
  // 10h-1Fh on cylinder 0 is repeated without a limit and without a message.
  disk.statuses.assign(1000, 0x11);
  auto r = reader();
  EXPECT_EQ(r.checkDrive(0x90), 0);
  EXPECT_EQ(disk.calls.size(), 1002u);
  EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(SkFileReaderTest, SectorReadErrors) {
  disk.label(0, "F         ", "01001", "01003");
  disk.put(53, pattern(512, 3));
  {
    // A data error in the track and in the sector alone: message 3; RET
    // repeats and the data come.
    disk.statuses = {0, 0, 0xB0, 0xB0};
    dialog.answers = {true};
    auto r = reader();
    ASSERT_EQ(r.open(0x90, name("F         ")), 0);
    EXPECT_EQ(read_all(r), pattern(512, 3));
    EXPECT_EQ(dialog.shown, std::vector<SkReadMessage>{SkReadMessage::kNotSkFloppy});
    EXPECT_FALSE(r.read_failed());
  }
  {
    // A medium error in the rest of the track only: each sector alone, no
    // message.
    disk.statuses = {0, 0, 0xC0, 0, 0xC0};
    disk.calls.clear();
    dialog = DialogLog();
    auto r = reader();
    ASSERT_EQ(r.open(0x90, name("F         ")), 0);
    EXPECT_EQ(read_all(r), pattern(512, 3));
    EXPECT_TRUE(dialog.shown.empty());
    ASSERT_EQ(disk.calls.size(), 6u);
    EXPECT_EQ(disk.calls[3].bytes, 256u);
    EXPECT_EQ(disk.calls[4].sector, 2);
    EXPECT_EQ(disk.calls[4].bytes, 25u * 256);
  }
  {
    // Sector 54 given up: the sector and its status are kept.
    disk.statuses = {0, 0, 0xB0, 0, 0xB0, 0xB0};
    disk.calls.clear();
    dialog = DialogLog();
    auto r = reader();
    ASSERT_EQ(r.open(0x90, name("F         ")), 0);
    EXPECT_EQ(read_all(r).size(), 256u);
    EXPECT_TRUE(r.read_failed());
    EXPECT_EQ(r.failed_sector(), 54);
    EXPECT_EQ(r.failed_status(), 0xB0);
  }
  {
    // ESC gives up: no more data, and none after.
    disk.statuses = {0, 0, 0x60};
    dialog = DialogLog();
    auto r = reader();
    ASSERT_EQ(r.open(0x90, name("F         ")), 0);
    EXPECT_EQ(r.nextByte(), -1);
    EXPECT_EQ(r.nextByte(), -1);
    EXPECT_EQ(dialog.shown, std::vector<SkReadMessage>{SkReadMessage::kNoFloppy});
  }
  {
    // 10h-1Fh on a sector read counts as success.
    disk.statuses = {0, 0, 0x10};
    dialog = DialogLog();
    auto r = reader();
    ASSERT_EQ(r.open(0x90, name("F         ")), 0);
    EXPECT_EQ(read_all(r).size(), 512u);
    EXPECT_TRUE(dialog.shown.empty());
  }
}

TEST_F(SkFileReaderTest, OpenResetsDecoderAndCloseNeedsAnOpenFile) {
  auto r = reader();
  EXPECT_EQ(r.close(), -1);
  disk.label(0, "F         ", "01001", "01002");
  ASSERT_EQ(r.open(0x90, name("F         ")), 0);
  EXPECT_EQ(r.close(), 0);
  EXPECT_EQ(r.nextByte(), -1);
}

// Keeps what the message row held when the dialog waited for a key.
struct PeekFrontend : pc98::TestFrontend {
  void present() override {
    ++presents;
    const auto& t = pc98::state().text;
    star_cell = t.code[19 * 80 + 39];
    first_attr = t.attr[19 * 80];
  }
  uint16_t star_cell = 0, first_attr = 0;
};

TEST(SkRetryDialog, ShowsTheMessageAndRestoresTheRow) {
  pc98::boot_for_test();
  auto owned = std::make_unique<PeekFrontend>();
  PeekFrontend& fe = *owned;
  pc98::machine().set_frontend(std::move(owned));
  pc98::state().dos.daua = {};
  pc98::state().dos.daua[0] = 0x80;
  pc98::state().dos.daua[1] = 0x90;
  pc98::crt_set_mode(1);  // 20 lines: row 19
  auto& text = pc98::state().text;
  text.code[19 * 80 + 39] = 'q';
  text.attr[19 * 80 + 39] = 0xE1;
  fe.held_groups = {3, 3};  // RET still held from the last key
  fe.push({pc98::key::kSpace, pc98::key::kEsc});
  EXPECT_FALSE(floppy_message_dialog(0x90, FloppyMessage::kNoFloppy));
  EXPECT_EQ(fe.star_cell, 'B');
  EXPECT_EQ(fe.first_attr, 0xC5);
  EXPECT_EQ(text.code[19 * 80 + 39], 'q');
  EXPECT_EQ(text.attr[19 * 80 + 39], 0xE1);
  EXPECT_EQ(fe.bells, 1);
  EXPECT_GE(fe.flushes, 1);
  EXPECT_TRUE(fe.keys.empty());
  EXPECT_TRUE(fe.held_groups.empty());

  fe.push(pc98::key::kRet);
  pc98::crt_set_mode(0);  // 25 lines: the dialog moves to row 24
  EXPECT_TRUE(floppy_message_dialog(0x90, FloppyMessage::kWriteProtected));
}

}  // namespace

namespace {

// The reader over the real disk BIOS: an empty drive, an unformatted medium
// and an SK image made by the fixture tool.
TEST(SkFileReaderOnImages, EmptyDriveAndUnformattedMedium) {
  pc98::DriveMap map;
  pc98::DriveMapEntry a, b, c;
  a.letter = 'A';
  a.host_path = "/";
  a.da_ua = 0x80;
  b.letter = 'B';
  b.kind = pc98::DriveMapEntry::Kind::kFloppy;
  b.da_ua = 0x90;  // no image: no medium
  c.letter = 'C';
  c.kind = pc98::DriveMapEntry::Kind::kFloppy;
  c.host_path =
      (std::filesystem::temp_directory_path() / ("sk2pc-missing-" + std::to_string(std::random_device{}()) + ".img"))
          .string();
  c.da_ua = 0x91;
  map.drives = {a, b, c};
  pc98::set_drive_map(map);
  pc98::boot_for_test();
  std::vector<SkReadMessage> shown;
  SkFileReader reader(pc98::disk_bios, [&](SkReadMessage m, uint8_t) {
    shown.push_back(m);
    return false;
  });
  EXPECT_EQ(reader.checkDrive(0x90), -1);
  EXPECT_EQ(shown, std::vector<SkReadMessage>{SkReadMessage::kNoFloppy});
  shown.clear();
  EXPECT_EQ(reader.checkDrive(0x91), 3);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(floppy_message_for(0x90, FloppyMessage::kNoFloppy).substr(39, 1), "B");
  EXPECT_EQ(floppy_message_for(0x99, FloppyMessage::kNoFloppy).substr(39, 1), "?");
}

}  // namespace
