/*
 * Runs the floppy layer against image files in a temporary directory, on an emulated PC-98. Tests
 * that use a drive first call boot_with_floppies with one path per floppy drive, from B on, where
 * an empty path is an empty drive. They then format or make a volume, move tracks, sectors or the
 * index cylinder, and check the status, the bytes and at times the image file itself. The machine,
 * the shared index image and the retry handler are global state, so a test that needs a handler
 * sets it through Handler, which clears it at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "pc98/core/machine.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/disk/image_store.h"
#include "pc98/display/test_frontend.h"
#include "pc98/keyboard/keycodes.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "tests/skfloppy/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/disk_retry.h"
#include "toolkit/screen.h"

using namespace skfloppy;
using namespace skfixture;

namespace {

// The i / 256 term tells sectors apart: 256 * 31 is 0 modulo 256, so without it all sectors would
// hold the same bytes. With seed 5, sector 0 starts with 5 and sector 1 with 6.
std::vector<uint8_t> data_of(size_t n, uint8_t seed) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(seed + i * 31 + i / 256);
  return d;
}

// A DOS 2HD floppy as a D88: 77 cylinders, 8 MFM sectors of 1,024 bytes.
std::vector<uint8_t> dos_2hd_d88() {
  pc98::DiskImage img;
  img.format = pc98::ImageFormat::kD88;
  for (int t = 0; t < 154; ++t) {
    for (int r = 1; r <= 8; ++r) {
      pc98::ImageSector s;
      s.c = static_cast<uint8_t>(t / 2);
      s.h = static_cast<uint8_t>(t % 2);
      s.r = static_cast<uint8_t>(r);
      s.n = 3;
      s.mfm = true;
      s.data.assign(1024, 0xE5);
      img.tracks[t].sectors.push_back(s);
    }
  }
  return *pc98::serialise_image(img, nullptr);
}

// The program's retry handler for the length of a test.
class Handler {
 public:
  // Use one Handler at a time: the destructor leaves no handler set and does not bring back an
  // earlier one.
  explicit Handler(DiskRetryHandler handler = disk_retry_dialog) { set_disk_retry_handler(std::move(handler)); }
  ~Handler() { set_disk_retry_handler(nullptr); }
};

}  // namespace

TEST(Units, TableLookups) {
  test::TempDir dir;
  boot_with_floppies(dir, {dir.file("b.img"), ""});
  EXPECT_EQ(DriveCount(), 3);
  EXPECT_EQ(DriveUnit('A'), 0x80);
  EXPECT_EQ(DriveUnit('B'), 0x90);
  EXPECT_EQ(DriveUnit('c'), 0x91);
  EXPECT_EQ(DriveUnit('D'), 0);
  EXPECT_FALSE(IsSkCapableDrive('A'));
  EXPECT_TRUE(IsSkCapableDrive('B'));
  EXPECT_FALSE(IsSkCapableDrive('Z'));
  EXPECT_EQ(drive_letter_of_unit(0x91), 'C');
  // An empty drive is not ready; a drive with an image becomes the default.
  EXPECT_EQ(SenseDrive('C'), 0);
  // A successful SenseDrive also changes state: the DOS default drive, counted from A = 0, becomes
  // the drive asked about.
  EXPECT_EQ(SenseDrive('B'), 1);
  EXPECT_EQ(pc98::state().dos.default_drive, 1);
  EXPECT_EQ(SenseDrive('A'), 1);
  EXPECT_EQ(pc98::state().dos.default_drive, 0);
}

// Every program reads a drive argument by its first character.
TEST(Units, DriveArguments) {
  // Only the first character counts. What is not a letter gives 0, and so do an empty argument and
  // the first byte of a two-byte character.
  const std::pair<const char*, char> cases[] = {
      {"B:", 'B'}, {"b", 'B'}, {"B:X", 'B'}, {"c:\\DIR", 'C'}, {"", 0}, {":", 0}, {"1:", 0}, {"\x82\xa0", 0},
  };
  for (const auto& [arg, letter] : cases) EXPECT_EQ(drive_letter_argument(arg), letter) << arg;
}

TEST(Format, ReportsEveryTrackAndCreatesTheImage) {
  test::TempDir dir;
  boot_with_floppies(dir, {dir.file("new.img")});
  std::vector<int> steps;
  // The callback gets 0 to 153 in order, one call for each track of 77 cylinders by 2 heads. The
  // image file does not exist before this call.
  EXPECT_EQ(FormatSkDisk(kUnitB, [&](int t) { steps.push_back(t); }), 0);
  ASSERT_EQ(steps.size(), 154u);
  for (int i = 0; i < 154; ++i) EXPECT_EQ(steps[i], i);
  EXPECT_EQ(test::read_bytes(dir.file("new.img")).size(), pc98::kRawImageBytes);
  // Every sector reads as EBCDIC blanks.
  std::array<uint8_t, kMfmTrackBytes> track;
  EXPECT_EQ(TransferTrack(kUnitB, 0x56, 0, 0, track), 0);
  EXPECT_EQ(track[0], 0x40);
  // Cylinder 0 head 0 is single density and fills only the first 3,328 bytes of the buffer, so the
  // check stops there.
  EXPECT_EQ(track[kFmTrackBytes - 1], 0x40);
  EXPECT_EQ(TransferTrack(kUnitB, 0x56, 76, 1, track), 0);
  EXPECT_EQ(track[kMfmTrackBytes - 1], 0x40);
}

TEST(Format, StopsAtTheFirstFailure) {
  test::TempDir dir;
  boot_with_floppies(dir, {""});
  int calls = 0;
  EXPECT_EQ(FormatSkDisk(kUnitB, [&](int) { ++calls; }), 0x60);
  // The empty drive fails at the first track; a second call would mean that the format had gone on
  // after the failure.
  EXPECT_EQ(calls, 1);
}

TEST(TrackCopy, TrackSizesAndDensities) {
  test::TempDir dir;
  boot_with_floppies(dir, {dir.file("a.img"), dir.file("b.d88")});
  ASSERT_EQ(FormatSkDisk(kUnitB, nullptr), 0);
  ASSERT_EQ(FormatSkDisk(kUnitC, nullptr), 0);
  std::vector<uint8_t> t0 = data_of(kFmTrackBytes, 1), t1 = data_of(kMfmTrackBytes, 2);
  // Cylinder 0 head 0 moves 3,328 bytes single density even when asked for
  // double density; other tracks 6,656 bytes.
  EXPECT_EQ(TransferTrack(kUnitB, 0x55, 0, 0, t0), 0);
  EXPECT_EQ(TransferTrack(kUnitB, 0x55, 5, 1, t1), 0);
  std::vector<uint8_t> back(kMfmTrackBytes, 0);
  EXPECT_EQ(TransferTrack(kUnitB, 0x56, 0, 0, back), 0);
  EXPECT_TRUE(std::equal(t0.begin(), t0.end(), back.begin()));
  EXPECT_EQ(TransferTrack(kUnitB, 0x56, 5, 1, back), 0);
  EXPECT_EQ(back, t1);
  // A buffer smaller than the track is refused before any transfer.
  std::vector<uint8_t> small(kFmTrackBytes);
  EXPECT_NE(TransferTrack(kUnitB, 0x56, 1, 0, small), 0);
  // D88 keeps the densities: an FM read of a MFM track is a medium error.
  EXPECT_EQ(TransferTrack(kUnitC, 0x55, 5, 1, t1), 0);
  std::array<uint8_t, 256> sector;
  // 16h is the read command 56h without the 40h bit that asks for double density.
  pc98::DiskRequest rq{0x16, kUnitC, 5, 1, 1, 1, sector};
  EXPECT_NE(pc98::disk_bios(rq), 0);
}

TEST(IndexCylinder, FreshVolumeReadsBackInReadableForm) {
  test::TempDir dir;
  boot_with_floppies(dir, {dir.file("v.d88")});
  ASSERT_EQ(make_sk_volume(kUnitB), 0);
  // Without a buffer argument the read fills the shared index image, and last_index_unit tells
  // which drive it came from.
  EXPECT_EQ(ReadIndexCylinder(kUnitB), kReadOk);
  EXPECT_EQ(last_index_unit(), kUnitB);
  IndexImage image = shared_index_image();
  std::array<uint8_t, kIndexImageBytes> fresh;
  fresh_volume(fresh, "VOL001");
  EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), image.begin()));
  EXPECT_EQ(free_kilobytes(image), 962);
  // Sectors 9-26 of head 0 and all of head 1 carry deleted-data marks.
  auto loaded = pc98::load_image_file(dir.file("v.d88"), nullptr);
  ASSERT_TRUE(loaded.has_value());
  const auto& t0 = loaded->image.tracks[0].sectors;
  // The vector counts from 0, so t0[7] is sector 8 and t0[8] is sector 9.
  EXPECT_FALSE(t0[7].deleted);
  EXPECT_TRUE(t0[8].deleted);
  EXPECT_TRUE(loaded->image.tracks[1].sectors[0].deleted);
}

TEST(IndexCylinder, SameVolumeListsTheSameFromEveryContainer) {
  test::TempDir dir;
  boot_with_floppies(dir, {dir.file("v.img"), dir.file("v.d88"), dir.file("v.imd")});
  ASSERT_EQ(make_sk_volume(kUnitB), 0);
  ASSERT_TRUE(add_file(kUnitB, "MANU0001-01", data_of(1000, 3)));
  ASSERT_TRUE(add_file(kUnitB, "AB-1", data_of(7000, 4)));
  // The same name again replaces the first file: the label stays first in the list, but the new
  // data goes after the highest end of data.
  ASSERT_TRUE(add_file(kUnitB, "MANU0001-01", data_of(300, 5)));
  // Copy the floppy track by track to the D88 and the IMD drive.
  for (uint8_t dest : {uint8_t{0x91}, uint8_t{0x92}}) {
    ASSERT_EQ(FormatSkDisk(dest, nullptr), 0);
    std::array<uint8_t, kMfmTrackBytes> track;
    for (int c = 0; c < kCylinders; ++c)
      for (int h = 0; h < kHeads; ++h) {
        ASSERT_EQ(TransferTrack(kUnitB, 0x56, c, h, track), 0);
        ASSERT_EQ(TransferTrack(dest, 0x55, c, h, track), 0);
      }
  }
  std::array<uint8_t, kIndexImageBytes> b, c, d;
  ASSERT_EQ(ReadIndexCylinder(0x90, b), 0);
  ASSERT_EQ(ReadIndexCylinder(0x91, c), 0);
  ASSERT_EQ(ReadIndexCylinder(0x92, d), 0);
  const auto list = list_files(b);
  ASSERT_EQ(list.size(), 2u);
  // In 256-byte sectors, 1000 bytes take 4, 01001 to 01004. 7000 bytes take 28: 22 up to the end
  // of head 0 and 6 on head 1, so the last is 01106. The 300 bytes of the replacement take 01107
  // and 01108, and the end of data is the sector after, 01109. The last column is the update
  // count, 1 after the replacement.
  EXPECT_EQ(list[0], "MANU0001-01 01107101108 01109 1");
  EXPECT_EQ(list[1], "AB- 1 01005101106 01107 0");
  EXPECT_EQ(list_files(c), list);
  EXPECT_EQ(list_files(d), list);
  EXPECT_EQ(b, c);
  EXPECT_EQ(b, d);
}

TEST(IndexCylinder, DosFloppyIsNoSkFloppy) {
  test::TempDir dir;
  test::write_bytes(dir.file("dos.d88"), dos_2hd_d88());
  boot_with_floppies(dir, {dir.file("dos.d88")});
  std::array<uint8_t, kIndexImageBytes> image;
  image.fill(0x5A);
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  EXPECT_EQ(ReadIndexCylinder(kUnitB, image), kReadNotSk);
  EXPECT_EQ(fe.bells, 0);
  EXPECT_EQ(image[0], 0x5A);
}

TEST(IndexCylinder, FailedSecondHeadLeavesTheImageAlone) {
  test::TempDir dir;
  boot_with_floppies(dir, {dir.file("half.d88")});
  // Only cylinder 0 head 0 is formatted: head 0 reads, head 1 fails.
  std::array<uint8_t, 104> ids;
  for (int r = 0; r < 26; ++r) {
    // Each sector has four ID bytes: cylinder, head, sector number from 1, and a size code, where
    // 0 means 128 bytes.
    ids[4 * r] = 0;
    ids[4 * r + 1] = 0;
    ids[4 * r + 2] = static_cast<uint8_t>(r + 1);
    ids[4 * r + 3] = 0;
  }
  pc98::DiskRequest fmt{0x1D, kUnitB, 0, 0, 0xC1, 0, ids};
  ASSERT_EQ(pc98::disk_bios(fmt), 0);
  std::array<uint8_t, kIndexImageBytes> image;
  image.fill(' ');
  // Head 0 has been read by the time head 1 fails, so its data must not reach the caller's buffer
  // until both heads are in.
  EXPECT_EQ(ReadIndexCylinder(kUnitB, image), kReadNotSk);
  EXPECT_EQ(image[0], ' ');  // not the 'A' head 0 holds
}

TEST(DiskRetry, WithoutAHandlerFailuresAreGivenUpUnseen) {
  test::TempDir dir;
  boot_with_floppies(dir, {"", dir.file("ro.img")});
  ASSERT_EQ(make_sk_volume(kUnitC), 0);
  ASSERT_EQ(::chmod(dir.file("ro.img").c_str(), 0444), 0);
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  std::array<uint8_t, kIndexImageBytes> image{};
  EXPECT_EQ(ReadIndexCylinder(kUnitB, image), kReadGaveUp);
  ASSERT_EQ(ReadIndexCylinder(kUnitC, image), kReadOk);
  EXPECT_NE(WriteIndexCylinder(kUnitC, image), 0);
  EXPECT_EQ(fe.bells, 0);
}

TEST(DiskRetry, TheHandlerIsAskedWithUnitAndStatus) {
  test::TempDir dir;
  boot_with_floppies(dir, {""});
  std::vector<std::pair<uint8_t, uint8_t>> asked;
  Handler handler([&](uint8_t unit, uint8_t status) {
    asked.emplace_back(unit, status);
    // The answer is yes to the first question and no to the second, so an unchanged status must be
    // asked about exactly twice.
    return asked.size() < 2;
  });
  std::array<uint8_t, kIndexImageBytes> image{};
  EXPECT_EQ(ReadIndexCylinder(kUnitB, image), kReadGaveUp);
  const std::vector<std::pair<uint8_t, uint8_t>> expected{{kUnitB, 0x60}, {kUnitB, 0x60}};
  EXPECT_EQ(asked, expected);
  // A read's own question overrides the handler; a read without
  // initialising sends no initialise command.
  asked.clear();
  IndexReadHooks hooks;
  std::vector<uint8_t> commands;
  hooks.transfer = [&](const pc98::DiskRequest& rq) {
    commands.push_back(rq.command);
    return pc98::disk_bios(rq);
  };
  hooks.retry = [](uint8_t, uint8_t) { return false; };
  hooks.initialise = false;
  EXPECT_EQ(ReadIndexCylinder(kUnitB, image, hooks), kReadGaveUp);
  EXPECT_TRUE(asked.empty());
  // The one command sent is the first read: no initialise comes before it and no repeat follows
  // the refusal.
  EXPECT_EQ(commands, std::vector<uint8_t>{0x16});
}

TEST(IndexCylinder, SilentStatusesRepeatWithoutALimit) {
  test::TempDir dir;
  boot_with_floppies(dir, {dir.file("v.img")});
  ASSERT_EQ(make_sk_volume(kUnitB), 0);
  int unsettled = 1500;
  IndexReadHooks hooks;
  // 1,500 statuses of 11h come back before the real disk is asked, so a lower limit on repeats
  // would make the read fail. No retry hook or handler is set, so treating 11h as a failure to ask
  // about would end in kReadGaveUp.
  hooks.transfer = [&](const pc98::DiskRequest& rq) -> uint8_t { return unsettled-- > 0 ? 0x11 : pc98::disk_bios(rq); };
  std::array<uint8_t, kIndexImageBytes> image{};
  EXPECT_EQ(ReadIndexCylinder(kUnitB, image, hooks), kReadOk);
  EXPECT_TRUE(VolumeLabel(image).valid());
}

TEST(DiskRetry, EmptyDriveAsksAndRestoresTheRow) {
  test::TempDir dir;
  boot_with_floppies(dir, {""});
  Handler handler;
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  scr_set_crt_mode(1);
  scr_locate(0, kRowMessage);
  scr_set_attr(0xE1);
  scr_puts("before");
  const std::string row_before = test::row_text(kRowMessage);
  fe.held_groups = {3, 3, 0};  // RET still held from the last screen
  // The x is ignored, RET tries again and finds the drive still empty, and ESC gives up.
  fe.push({pc98::KeyCode{'x'}, pc98::key::kRet, pc98::key::kEsc});
  std::array<uint8_t, kIndexImageBytes> image{};
  EXPECT_EQ(ReadIndexCylinder(kUnitB, image), kReadGaveUp);
  EXPECT_EQ(fe.bells, 2);  // once per showing: after RET it asked again
  // The dialog must work through the held states first, so that the old RET is not taken as an
  // answer.
  EXPECT_TRUE(fe.held_groups.empty());
  EXPECT_EQ(test::row_text(kRowMessage), row_before);
  EXPECT_EQ(test::attr_at(0, kRowMessage), 0xE1);
}

TEST(DiskRetry, MessageNamesTheDrive) {
  test::TempDir dir;
  boot_with_floppies(dir, {""});
  scr_set_crt_mode(1);
  // Look at the row while the dialog waits: the key read that ends the
  // test's queue throws before the row is restored.
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  fe.keys.clear();
  EXPECT_THROW(disk_retry_dialog(kUnitB, 0x60), pc98::KeysExhausted);
  // The 66 columns count a two-byte character as two: 30 for the padded message, 12 for the drive
  // and 24 for the two keys.
  EXPECT_EQ(test::row_text(kRowMessage, 0, 66), "フロッピーをセットして下さい  ドライブ B: <ESC>中止  <RET>もう一度");
  EXPECT_EQ(test::attr_at(0, kRowMessage), 0xC5);
  EXPECT_THROW(disk_retry_dialog(kUnitB, 0x70), pc98::KeysExhausted);
  EXPECT_EQ(test::row_text(kRowMessage, 0, 66), "フロッピー書込み禁止          ドライブ B: <ESC>中止  <RET>もう一度");
  EXPECT_THROW(disk_retry_dialog(kUnitB, 0xE0), pc98::KeysExhausted);
  // Only ESC is offered for this status, so the text is 15 columns shorter, 51.
  EXPECT_EQ(test::row_text(kRowMessage, 0, 51), "写研フロッピーではありません  ドライブ B: <ESC>中止");
  // A message of the caller's own; in 25-line mode the last row is 24.
  scr_set_crt_mode(0);
  EXPECT_THROW(disk_message_dialog(0x80, "ファイルが見つかりません      ドライブ *: <ESC>中止"), pc98::KeysExhausted);
  EXPECT_EQ(test::row_text(24, 0, 51), "ファイルが見つかりません      ドライブ A: <ESC>中止");
}

TEST(WriteIndex, WriteProtectedFloppyKeepsChangeInReadableImage) {
  test::TempDir dir;
  boot_with_floppies(dir, {dir.file("ro.img")});
  ASSERT_EQ(make_sk_volume(kUnitB), 0);
  ASSERT_EQ(ReadIndexCylinder(kUnitB), 0);
  ASSERT_EQ(::chmod(dir.file("ro.img").c_str(), 0444), 0);
  const auto before = test::read_bytes(dir.file("ro.img"));
  IndexImage image = shared_index_image();
  // VolumeLabel works on the image itself, so set_name changes the shared buffer that
  // WriteIndexCylinder sends.
  VolumeLabel(image).set_name("NEWVOL");
  Handler handler;
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  fe.push(pc98::key::kEsc);
  EXPECT_NE(WriteIndexCylinder(kUnitB), 0);
  EXPECT_EQ(fe.bells, 1);
  EXPECT_EQ(VolumeLabel(image).name(), "NEWVOL");
  // The buffer is in readable form and the floppy in EBCDIC. A failed write must leave the
  // readable form here, or the next write would translate bytes that are already EBCDIC.
  EXPECT_EQ(image[0], ' ');  // readable, not EBCDIC
  EXPECT_EQ(test::read_bytes(dir.file("ro.img")), before);
  // Writable again: the write lands and reads back.
  ASSERT_EQ(::chmod(dir.file("ro.img").c_str(), 0644), 0);
  // There is no read in between: this write sends the change that the failed one left in memory.
  EXPECT_EQ(WriteIndexCylinder(kUnitB), 0);
  std::array<uint8_t, kIndexImageBytes> back;
  ASSERT_EQ(ReadIndexCylinder(kUnitB, back), 0);
  EXPECT_EQ(VolumeLabel(back).name(), "NEWVOL");
}

TEST(IndexRaw, MovesBytesUnchanged) {
  test::TempDir dir;
  boot_with_floppies(dir, {dir.file("a.imd"), ""});
  ASSERT_EQ(make_sk_volume(kUnitB), 0);
  std::array<uint8_t, kIndexImageBytes> raw;
  ASSERT_EQ(ReadIndexRaw(kUnitB, raw), 0);
  EXPECT_EQ(raw[kVolumeLabelOffset], 0xE5);  // 'V' in EBCDIC
  // C2h is the letter B in EBCDIC; the raw calls must carry it both ways without translation.
  raw[kVolumeLabelOffset + 4] = 0xC2;
  EXPECT_EQ(WriteIndexRaw(kUnitB, raw), 0);
  std::array<uint8_t, kIndexImageBytes> back;
  ASSERT_EQ(ReadIndexRaw(kUnitB, back), 0);
  EXPECT_EQ(back, raw);
  EXPECT_EQ(ReadIndexRaw(kUnitC, back), 0x60);
}

TEST(DataSectors, ARunLandsOnItsTrackOrNotAtAll) {
  test::TempDir dir;
  boot_with_floppies(dir, {dir.file("a.d88"), ""});
  ASSERT_EQ(make_sk_volume(kUnitB), 0);
  // Linear 53 is sector 1 of cylinder 1, head 0; 78 its last.
  const auto run = data_of(26 * 256, 5);
  ASSERT_EQ(write_data_sectors(kUnitB, 53, run), 0);
  std::array<uint8_t, 256> sector;
  for (int k = 0; k < 26; ++k) {
    ASSERT_EQ(read_data_sector(kUnitB, 53 + k, sector), 0);
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), run.begin() + k * 256)) << k;
  }
  const auto before = test::read_bytes(dir.file("a.d88"));
  struct Case {
    int linear;
    size_t bytes;
  } refused[] = {{78, 512}, {60, 20 * 256}, {20, 256}, {4004, 512}, {79, 0}, {79, 300}};
  // Linear numbers are 52 * cylinder + 26 * head + sector. Two sectors from 78, or 20 from 60,
  // which would end at 79, cross the end of the track at 78. Sector 20 lies on cylinder 0, outside
  // the data. 4004 is 52 * 76 + 26 + 26, the last sector of the floppy, so a second one has no
  // place. 79 is a good start, but 0 bytes is no run and 300 is no multiple of 256.
  for (const Case& c : refused)
    EXPECT_EQ(write_data_sectors(kUnitB, c.linear, data_of(c.bytes, 9)), pc98::disk_status::kNoData) << c.linear;
  pc98::disk_forget_images();
  // Not one byte of the image may differ, so a run must be refused before its first sector is
  // written.
  EXPECT_EQ(test::read_bytes(dir.file("a.d88")), before);
}
