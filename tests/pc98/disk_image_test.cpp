/*
 * Tests how floppy images in raw, D88 and IMD form are recognised, parsed, written and served
 * through the disk BIOS. A synthetic SK floppy is built in memory, serialised, often damaged at a
 * computed byte, and then either parsed directly or written to a temporary directory and read
 * through a drive. The direct tests compare sectors and fault records; the drive tests compare
 * status codes, buffers and the bytes left on the host. Tests that go through a drive must boot
 * the fixture with an image path before the first call. Tracks are indexed as cylinder * 2 + head
 * throughout.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/disk/disk_image.h"
#include "pc98/disk/disk_image_read.h"
#include "pc98/disk/image_store.h"
#include "tests/support/files.h"

using namespace pc98;

namespace {

// An SK floppy laid out in memory: cylinder 0 head 0 FM 128, the rest MFM 256.
DiskImage sk_image(ImageFormat format, bool marks) {
  // Tests rely on this layout for their arithmetic: track 0 holds 26 * 128 = 3328 bytes and each
  // later track 26 * 256 = 6656. Sectors are stored in ascending order, so sector r sits at index
  // r - 1.
  DiskImage img;
  img.format = format;
  for (int t = 0; t < kImageTracks; ++t) {
    const bool fm = t == 0;
    for (int r = 1; r <= 26; ++r) {
      ImageSector s;
      s.c = static_cast<uint8_t>(t / 2);
      s.h = static_cast<uint8_t>(t % 2);
      s.r = static_cast<uint8_t>(r);
      s.n = fm ? 0 : 1;
      s.mfm = !fm;
      s.data.resize(fm ? 128 : 256);
      // A third of the sectors hold one repeated byte and the others a running pattern, so an IMD
      // image gets both compressed and full records. Track 0 sector 3 is all 0x40 because 0 + 3
      // divides by 3; track 0 sector 1 runs 1, 2, 3 and so on.
      for (size_t i = 0; i < s.data.size(); ++i)
        s.data[i] = (t + r) % 3 == 0 ? 0x40 : static_cast<uint8_t>(t * 7 + r + i);
      // Marks fall on sectors 9 to 26 of both heads of cylinder 0, and one data error on track 9,
      // which is cylinder 4 head 1, sector 3. Later tests address exactly these places.
      s.deleted = marks && t < 2 && r > 8;
      s.crc_error = marks && t == 9 && r == 3;
      img.tracks[t].sectors.push_back(std::move(s));
    }
  }
  return img;
}

// Sectors are paired by position, not by ID, so a changed order on the track counts as a
// difference. The size assertions protect the indexing below them, but a fatal failure leaves only
// this helper and the calling test runs on. Pass marks as false where the deleted and error flags
// are not expected to survive, as with a raw dump.
void expect_same_sectors(const DiskImage& a, const DiskImage& b, bool marks) {
  ASSERT_EQ(a.tracks.size(), b.tracks.size());
  for (size_t t = 0; t < a.tracks.size(); ++t) {
    ASSERT_EQ(a.tracks[t].sectors.size(), b.tracks[t].sectors.size()) << t;
    for (size_t k = 0; k < a.tracks[t].sectors.size(); ++k) {
      const ImageSector &x = a.tracks[t].sectors[k], &y = b.tracks[t].sectors[k];
      EXPECT_TRUE(x.c == y.c && x.h == y.h && x.r == y.r && x.n == y.n && x.mfm == y.mfm && x.data == y.data)
          << "track " << t << " sector " << k;
      if (marks) {
        EXPECT_EQ(x.deleted, y.deleted) << t << "/" << k;
        EXPECT_EQ(x.crc_error, y.crc_error) << t << "/" << k;
      }
    }
  }
}

// Gives each test its own temporary directory and a machine whose drive B: is the image under
// test. A test may boot again with another path to change the floppy.
class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir = temp.path().string(); }
  std::string file(const char* name) { return dir + "/" + name; }
  // B: holds path (90h); C: is an empty drive (91h).
  void boot(const std::string& path) {
    // The map has to be in place before the machine boots. Images are forgotten in between, so
    // that a test booting several files in a loop starts each from the file itself.
    DriveMap map;
    map.drives.push_back({'A', DriveMapEntry::Kind::kDirectory, dir, 0x80});
    map.drives.push_back({'B', DriveMapEntry::Kind::kFloppy, path, 0x90});
    map.drives.push_back({'C', DriveMapEntry::Kind::kFloppy, "", 0x91});
    set_drive_map(std::move(map));
    disk_forget_images();
    boot_for_test();
  }
  // The buffer serves both directions: it receives data on a read, supplies it on a write, and
  // carries the sector IDs on a format. Its length sets how much is transferred, so 6656 bytes
  // from sector 1 cover a whole MFM track. For the format command 0x5D, r is the fill byte rather
  // than a sector number. Arguments are cut to eight bits.
  uint8_t call(uint8_t command, int c, int h, int r, int n, std::vector<uint8_t>& buf, uint8_t unit = 0x90) {
    DiskRequest rq{command,
                   unit,
                   static_cast<uint8_t>(c),
                   static_cast<uint8_t>(h),
                   static_cast<uint8_t>(r),
                   static_cast<uint8_t>(n),
                   buf};
    return disk_bios(rq);
  }
  test::TempDir temp{"diskimg"};
  std::string dir;
};

}  // namespace

// Case does not matter, and only the extension of the last path component counts: a directory
// named x.d88 does not make the file a in it a D88. Any other extension tried here falls back to
// raw.
TEST(ImageFormats, ChosenByExtension) {
  EXPECT_EQ(image_format_for("/x/a.d88"), ImageFormat::kD88);
  EXPECT_EQ(image_format_for("A.D98"), ImageFormat::kD88);
  EXPECT_EQ(image_format_for("/x/a.IMD"), ImageFormat::kImd);
  EXPECT_EQ(image_format_for("/x.d88/a"), ImageFormat::kRaw);
  EXPECT_EQ(image_format_for("a.img"), ImageFormat::kRaw);
}

TEST(ImageFormats, KnownByContent) {
  std::string error;
  // Marks are switched on so that recognition has to cope with deleted and faulty sectors too.
  const auto d88 = *serialise_image(sk_image(ImageFormat::kD88, true), &error);
  std::vector<uint8_t> two = d88;
  two.insert(two.end(), d88.begin(), d88.end());
  // Bytes after the first disk are accepted only when they form another disk, so one stray byte
  // spoils the recognition.
  std::vector<uint8_t> tail = d88;
  tail.push_back(0);
  std::vector<uint8_t> moved = d88;
  // The track table starts at 0x20 with the low byte first. Lowering that byte moves the first
  // track back, for instance from 0x2B0 to 0x210, into the table itself.
  moved[0x20] = 0x10;  // the first track inside the header
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::optional<ImageFormat> format;
  };
  // A raw dump has no signature, so its length decides: 3328 + 6656 bytes are exactly tracks 0 and
  // 1 and pass, while a full dump less one byte ends inside a track and does not.
  const std::vector<Case> cases = {
      {"IMD signature", {'I', 'M', 'D', ' ', '1'}, ImageFormat::kImd},
      {"D88", d88, ImageFormat::kD88},
      {"two D88 disks", two, ImageFormat::kD88},
      {"D88 with a byte after it", tail, std::nullopt},
      {"D88 track inside the header", moved, std::nullopt},
      {"raw", std::vector<uint8_t>(kRawImageBytes, 0xE5), ImageFormat::kRaw},
      {"raw cut short", std::vector<uint8_t>(3328 + 6656, 0xE5), ImageFormat::kRaw},
      {"raw off a track boundary", std::vector<uint8_t>(kRawImageBytes - 1, 0xE5), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(image_format_of(c.bytes, c.bytes.size()), c.format) << c.what;
  // The first bytes alone: a second disk beyond them cannot be told.
  EXPECT_EQ(image_format_of(std::span(two).first(0x2B0), two.size()), std::nullopt);
}

TEST(ImageFormats, EachFormatReadsBackWhatItWrote) {
  for (ImageFormat f : {ImageFormat::kRaw, ImageFormat::kD88, ImageFormat::kImd}) {
    // A raw dump stores sector data and nothing else, so deleted marks and data errors can make
    // the round trip only in D88 and IMD.
    const bool marks = f != ImageFormat::kRaw;
    DiskImage img = sk_image(f, marks);
    // The trailing line break belongs to the comment and must come back with it. It is set for
    // every format but compared for IMD alone.
    img.imd_comment = "archived\r\n";
    std::string error;
    auto bytes = serialise_image(img, &error);
    ASSERT_TRUE(bytes.has_value()) << error;
    if (f == ImageFormat::kRaw) {
      EXPECT_EQ(bytes->size(), kRawImageBytes);
    }
    auto back = parse_image(f, *bytes, &error);
    ASSERT_TRUE(back.has_value()) << error;
    expect_same_sectors(img, *back, marks);
    if (f == ImageFormat::kImd) {
      EXPECT_EQ(back->imd_comment, "archived\r\n");
    }
  }
}

TEST(ImageFormats, RawKeepsOnlyTheSkLayout) {
  DiskImage img = sk_image(ImageFormat::kRaw, false);
  // The ID and the data are enlarged together, so the sector is consistent in itself and is
  // refused only because 512 bytes do not fit the fixed layout. The message counts tracks, not
  // cylinders: track 3 is cylinder 1 head 1.
  img.tracks[3].sectors[0].n = 2;
  img.tracks[3].sectors[0].data.resize(512);
  std::string error;
  EXPECT_FALSE(serialise_image(img, &error).has_value());
  EXPECT_NE(error.find("track 3"), std::string::npos);
  // A shorter dump ends on a track boundary: the tracks after it are unformatted.
  auto partial = parse_raw(std::vector<uint8_t>(3328 + 6656, 0x40), &error);
  ASSERT_TRUE(partial.has_value());
  EXPECT_TRUE(partial->tracks[1].formatted());
  EXPECT_FALSE(partial->tracks[2].formatted());
}

TEST(ImageFormats, ImdReadsEveryRecordKind) {
  std::vector<uint8_t> f;
  // The first line becomes the header and the text after its line break the comment; the byte 0x1A
  // ends the text and belongs to neither.
  const std::string head = "IMD 1.18: 01/01/2000 00:00:00\r\nnote\x1a";
  f.insert(f.end(), head.begin(), head.end());
  // Cylinder 1 head 0, 500 kbps MFM, nine 256-byte sectors, one per kind.
  for (int b : {3, 1, 0, 9, 1}) f.push_back(static_cast<uint8_t>(b));
  for (uint8_t r = 1; r <= 9; ++r) f.push_back(r);
  for (uint8_t kind = 0; kind <= 8; ++kind) {
    f.push_back(kind);
    // Kind 0 says that the sector's data is unavailable, so its record is the kind byte alone and
    // the parsed sector has an ID but no data.
    if (kind == 0) continue;
    // An even kind is followed by one byte that stands for the whole sector, an odd kind by all
    // 256 bytes.
    if (kind % 2 == 0) {
      f.push_back(static_cast<uint8_t>(0xA0 + kind));
    } else {
      for (int i = 0; i < 256; ++i) f.push_back(static_cast<uint8_t>(kind + i));
    }
  }
  std::string error;
  auto img = parse_imd(f, &error);
  ASSERT_TRUE(img.has_value()) << error;
  EXPECT_EQ(img->imd_header, "IMD 1.18: 01/01/2000 00:00:00");
  EXPECT_EQ(img->imd_comment, "note");
  const auto& s = img->tracks[2].sectors;
  ASSERT_EQ(s.size(), 9u);
  EXPECT_TRUE(s[0].data.empty());
  // Both tables are indexed by record kind. Kinds 3, 4, 7 and 8 mean deleted data and kinds 5 to 8
  // a data error, so 7 and 8 carry both flags.
  const bool deleted[9] = {false, false, false, true, true, false, false, true, true};
  const bool error_kind[9] = {false, false, false, false, false, true, true, true, true};
  for (int k = 1; k <= 8; ++k) {
    EXPECT_EQ(s[k].deleted, deleted[k]) << k;
    EXPECT_EQ(s[k].crc_error, error_kind[k]) << k;
    ASSERT_EQ(s[k].data.size(), 256u);
    // The second byte tells the two forms apart: kind 4 expands to 0xA4 everywhere, while kind 3
    // was written as 3, 4, 5 and so has 4 here.
    EXPECT_EQ(s[k].data[1], k % 2 == 0 ? 0xA0 + k : k + 1) << k;
    EXPECT_TRUE(s[k].mfm);
  }
}

TEST(ImageFormats, FilesWithoutASoundFrameAreRefusedWithAMessage) {
  auto d88 = *serialise_image(sk_image(ImageFormat::kD88, false), nullptr);
  struct Case {
    const char* what;
    ImageFormat f;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"raw longer than a floppy", ImageFormat::kRaw, std::vector<uint8_t>(1261568)});
  cases.push_back({"d88 shorter than its header", ImageFormat::kD88, std::vector<uint8_t>(100, 0)});
  {
    // The disk size at 0x1C is set to 0x2A8, the length of the cut file, so the size agrees and
    // the refusal has to come from the track table, which needs to reach 0x2B0.
    auto b = std::vector<uint8_t>(d88.begin(), d88.begin() + 0x2A8);  // table cut short
    b[0x1C] = 0xA8;
    b[0x1D] = 0x02;
    b[0x1E] = 0;
    b[0x1F] = 0;
    cases.push_back({"d88 truncated track table", ImageFormat::kD88, b});
  }
  {
    auto b = d88;
    // Low byte first this reads 0x7FFFFFFF, the largest signed 32-bit value, so an end computed
    // from it must not wrap round and seem to fit.
    b[0x1C] = 0xFF;
    b[0x1D] = 0xFF;
    b[0x1E] = 0xFF;
    b[0x1F] = 0x7F;
    cases.push_back({"d88 disk size past the file", ImageFormat::kD88, b});
  }
  cases.push_back({"imd without header", ImageFormat::kImd, std::vector<uint8_t>(64, 0x41)});
  for (const Case& c : cases) {
    // A fresh string for each case, so that a message left by an earlier one cannot satisfy the
    // check below.
    std::string error;
    EXPECT_FALSE(parse_image(c.f, c.bytes, &error).has_value()) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// A container broken in one place loses the sectors held there and reads
// every other one; the fault says which track, from which sector, and
// where in the file.
TEST(ImageFormats, ABrokenTrackLosesOnlyItsOwnSectors) {
  // All three containers are made from this one image, so the surviving sectors can be compared
  // with it whatever the format.
  const DiskImage good = sk_image(ImageFormat::kRaw, false);
  const auto raw = *serialise_image(good, nullptr);
  auto d88 = *serialise_image(
      [&] {
        DiskImage i = good;
        i.format = ImageFormat::kD88;
        return i;
      }(),
      nullptr);
  auto imd = *serialise_image(
      [&] {
        DiskImage i = good;
        i.format = ImageFormat::kImd;
        return i;
      }(),
      nullptr);
  // Joins the low three bytes of the table entry; the fourth is left out because an image of this
  // size stays far below 16 MB.
  const auto d88_track = [&](int t) {
    return static_cast<size_t>(d88[0x20 + 4 * t] | (d88[0x21 + 4 * t] << 8) | (d88[0x22 + 4 * t] << 16));
  };
  // Where the IMD record of sector k of track t starts (k = 0: the track's
  // header), walking the records before it.
  const auto imd_record = [&](int t, int k) {
    // The walk starts after the 0x1A that ends the text. Every track takes 5 header bytes and 26
    // sector numbers, then 2 bytes for an even record or 1 + size for an odd one. Here k counts
    // from 1, so k = 4 passes three records. The even case is right only because this image has no
    // records of kind 0, which are one byte long.
    size_t at = static_cast<size_t>(std::find(imd.begin(), imd.end(), 0x1A) - imd.begin()) + 1;
    for (int i = 0; i <= t; ++i) {
      const size_t size = size_t{128} << imd[at + 4];
      if (i == t && k == 0) break;
      at += 5 + 26;
      for (int r = 0; r < (i == t ? k - 1 : 26); ++r) at += imd[at] % 2 == 0 ? 2 : 1 + size;
    }
    return at;
  };
  const auto imd_track = [&](int t) { return imd_record(t, 0); };
  // The field kept counts the sectors read before the break. The field to_end says that the tracks
  // behind it are lost too: raw and IMD are read from front to back and cannot be picked up again,
  // whereas D88 finds each track through its table.
  struct Case {
    const char* what;
    ImageFormat f;
    std::vector<uint8_t> bytes;
    int cylinder, head;
    size_t kept;
    bool to_end;
    size_t offset;
  };
  std::vector<Case> cases;
  // Track 2 keeps 1000 / 256 = 3 whole sectors; the 232 bytes of the fourth are not passed off as
  // a sector. The reported offset is the end of the file.
  cases.push_back({"raw cut inside a track",
                   ImageFormat::kRaw,
                   {raw.begin(), raw.begin() + 3328 + 6656 + 1000},
                   1,
                   0,
                   3,
                   true,
                   3328 + 6656 + 1000});
  {
    auto b = d88;
    const size_t at = d88_track(5);
    // Offset 4 in a sector header holds the number of sectors on the track. With an impossible
    // count in the very first header nothing of the track is kept, and the fault points to the
    // start of the track.
    b[at + 4] = 0xB4;
    b[at + 5] = 0x2A;  // 10932 sectors
    cases.push_back({"d88 sector count lies", ImageFormat::kD88, b, 2, 1, 0, false, at});
  }
  {
    auto b = d88;
    // Each stored sector is a 16-byte header and 256 data bytes, so three of them take 816 bytes.
    // Its size field at offset 14 now reads 0xF000, and the three sectors before it are kept.
    const size_t at = d88_track(7) + 3 * (16 + 256);  // the fourth sector's header
    b[at + 14] = 0x00;
    b[at + 15] = 0xF0;  // claims 61,440 bytes
    cases.push_back({"d88 sector size lies", ImageFormat::kD88, b, 3, 1, 3, false, at});
  }
  {
    auto b = d88;
    // Entry 9 becomes 0x7FFFFF, beyond the end of the file. The track then has no position of its
    // own to report, so the fault names the table entry: 0x20 + 36 = 0x44.
    b[0x20 + 4 * 9] = 0xFF;
    b[0x21 + 4 * 9] = 0xFF;
    b[0x22 + 4 * 9] = 0x7F;
    cases.push_back({"d88 track offset past the end", ImageFormat::kD88, b, 4, 1, 0, false, 0x20 + 4 * 9});
  }
  {
    auto b = imd;
    const size_t at = imd_record(3, 1);
    // Kinds end at 8. The length of an unknown record cannot be told, so the next record cannot be
    // found and the rest of the file is lost with it.
    b[at] = 9;  // the first sector record of track 3
    cases.push_back({"imd unknown record kind", ImageFormat::kImd, b, 1, 1, 0, true, at});
  }
  {
    auto b = imd;
    // The cut needs a full record here. Track 4 sector 4 has one, since 4 + 4 does not divide by
    // 3; a compressed record would be only 2 bytes long, and 100 bytes further on would be another
    // sector.
    b.resize(imd_record(4, 4) + 100);  // inside the fourth sector's data
    cases.push_back({"imd cut short", ImageFormat::kImd, b, 2, 0, 3, true, imd_record(4, 4)});
  }
  {
    auto b = imd;
    const size_t at = imd_track(6);
    // The size code is the fifth byte of the track header. No sector of the track can be measured
    // without it, so none is kept and the walk stops.
    b[at + 4] = 7;
    cases.push_back({"imd unknown size code", ImageFormat::kImd, b, 3, 0, 0, true, at});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const auto image = parse_image(c.f, c.bytes, &error);
    ASSERT_TRUE(image.has_value()) << error;
    ASSERT_EQ(image->faults.size(), 1u);
    const ContainerFault& f = image->faults[0];
    EXPECT_EQ(f.cylinder, c.cylinder);
    EXPECT_EQ(f.head, c.head);
    EXPECT_EQ(f.sectors_kept, c.kept);
    EXPECT_EQ(f.to_end, c.to_end);
    EXPECT_EQ(f.file_offset, c.offset);
    const int broken = c.cylinder * 2 + c.head;
    for (int t = 0; t < kImageTracks; ++t) {
      const auto& sectors = image->tracks[static_cast<size_t>(t)].sectors;
      // Tracks before the break are complete, the broken one has its kept sectors, and those
      // behind it have none or all 26 depending on to_end.
      const size_t want = t < broken ? 26 : t == broken ? c.kept : c.to_end ? 0 : 26;
      ASSERT_EQ(sectors.size(), want) << "track " << t;
      for (size_t k = 0; k < want; ++k) EXPECT_EQ(sectors[k].data, good.tracks[t].sectors[k].data) << t;
      for (int r = 1; r <= 26; ++r) {
        // The same rule for single sectors: with kept = 3, sectors 4 to 26 of the broken track
        // count as lost. They must be reported as lying beyond the container, not merely as
        // absent.
        const bool lost = t == broken ? static_cast<size_t>(r) > c.kept : t > broken && c.to_end;
        EXPECT_EQ(sector_fault(*image, t / 2, t % 2, r), lost ? SectorFault::kBeyondContainer : SectorFault::kNone)
            << t << "/" << r;
      }
    }
    const std::string text = container_fault_text(f, c.f);
    EXPECT_NE(text.find("cylinder " + std::to_string(c.cylinder) + " head " + std::to_string(c.head)),
              std::string::npos)
        << text;
    char offset[32];
    // Upper-case hexadecimal without padding, as the message prints it; the table entry of track 9
    // appears as byte 0x44.
    std::snprintf(offset, sizeof offset, "byte 0x%zX", c.offset);
    EXPECT_NE(text.find(offset), std::string::npos) << text;
  }
}

// Tracks no 8-inch drive can hold are not expanded: a 118 KB IMD of 255
// compressed 8 KB sectors on every track takes no more than its own size.
TEST(ImageFormats, AGeometryNoDriveHoldsIsNotExpanded) {
  std::vector<uint8_t> imd = {'I', 'M', 'D', ' ', '1', '.', '1', '8', '\r', '\n', 0x1A};
  for (int t = 0; t < kImageTracks; ++t) {
    // Size code 6 is 128 << 6 = 8192 bytes, so 255 sectors claim 2,088,960 bytes. The file spends
    // only 5 + 255 + 255 * 2 = 770 bytes on such a track.
    for (int b : {3, t / 2, t % 2, 255, 6}) imd.push_back(static_cast<uint8_t>(b));
    for (int r = 1; r <= 255; ++r) imd.push_back(static_cast<uint8_t>(r));
    for (int r = 1; r <= 255; ++r) imd.insert(imd.end(), {2, 0xE5});
  }
  std::string error;
  const auto image = parse_imd(imd, &error);
  ASSERT_TRUE(image) << error;
  // One fault for each track shows that the walk goes on after a refused track: its records have
  // known lengths even though they are not expanded.
  EXPECT_EQ(image->faults.size(), static_cast<size_t>(kImageTracks));
  for (const ImageTrack& t : image->tracks) EXPECT_FALSE(t.formatted());
  EXPECT_NE(container_fault_text(image->faults[3], ImageFormat::kImd)
                .find("cylinder 1 head 1 from sector 1: 255 sectors of 2088960 bytes in all, more than a track holds"),
            std::string::npos);
  // The same in D88: a track of 64 sectors of 256 bytes is more than a
  // revolution holds, and the sectors before the limit are kept.
  DiskImage wide = sk_image(ImageFormat::kD88, false);
  // Sectors 27 to 64 are copies of the first, which brings the track to 16,384 bytes.
  wide.tracks[4].sectors.resize(64, wide.tracks[4].sectors[0]);
  const auto back = parse_d88(*serialise_image(wide, nullptr), &error);
  ASSERT_TRUE(back) << error;
  ASSERT_EQ(back->faults.size(), 1u);
  EXPECT_EQ(back->faults[0].cylinder, 2);
  EXPECT_EQ(back->tracks[4].sectors.size(), kMaxTrackBytes / 256);
  EXPECT_EQ(back->tracks[5].sectors.size(), 26u);
}

TEST_F(ImageFiles, StatusesOfTheDrive) {
  boot(file("none.img"));
  std::vector<uint8_t> buf(128);
  EXPECT_EQ(call(0x16, 0, 0, 1, 0, buf, 0x91), disk_status::kNotReady);  // empty drive
  EXPECT_EQ(call(0x04, 0, 0, 0, 0, buf, 0x91), disk_status::kNotReady);
  EXPECT_EQ(call(0x16, 0, 0, 1, 0, buf, 0x99), disk_status::kEquipmentCheck);  // no drive
  EXPECT_EQ(call(0x04, 0, 0, 0, 0, buf), disk_status::kOk);
  // A missing image is an unformatted medium: reads find no sector.
  EXPECT_EQ(call(0x16, 0, 0, 1, 0, buf), disk_status::kMissingAddressMark);
  // Neither the sense nor the read may create the file; a format does that, as the next test
  // shows.
  EXPECT_FALSE(std::filesystem::exists(file("none.img")));
}

TEST_F(ImageFiles, FormatCreatesTheImageInItsExtensionsFormat) {
  for (const char* name : {"a.img", "a.d88", "a.imd"}) {
    boot(file(name));
    std::vector<uint8_t> ids;
    // Four bytes per sector: cylinder, head, number and size code, 104 bytes in all. Only this one
    // track is formatted on an image that does not exist yet.
    for (int r = 1; r <= 26; ++r) ids.insert(ids.end(), {3, 1, static_cast<uint8_t>(r), 1});
    ASSERT_EQ(call(0x5D, 3, 1, 0xE5, 1, ids), 0) << name;
    std::string error;
    auto loaded = load_image_file(file(name), &error);
    ASSERT_TRUE(loaded.has_value()) << error;
    EXPECT_EQ(loaded->image.format, image_format_for(name));
    std::vector<uint8_t> sector(256);
    // The last sector and its last byte are checked, so a format that stopped early would be
    // noticed.
    EXPECT_EQ(call(0x56, 3, 1, 26, 1, sector), 0) << name;
    EXPECT_EQ(sector[255], 0xE5);
    // The wrong density or sector size is a medium error, not data.
    EXPECT_NE(call(0x16, 3, 1, 1, 1, sector), 0) << name;
    // Size code 3 asks for 1024-byte sectors, while the track was formatted with 256.
    std::vector<uint8_t> big(1024);
    EXPECT_NE(call(0x56, 3, 1, 1, 3, big), 0) << name;
  }
}

TEST_F(ImageFiles, DeletedDataReadsAsData) {
  test::write_bytes(file("m.d88"), *serialise_image(sk_image(ImageFormat::kD88, true), nullptr));
  boot(file("m.d88"));
  std::vector<uint8_t> track(3328);
  EXPECT_EQ(call(0x16, 0, 0, 1, 0, track), 0);  // sectors 9-26 carry deleted marks
  std::vector<uint8_t> sector(256, 7);
  // Command 0x59 writes the data and sets the deleted mark. Cylinder 2 head 0 sector 5 carried
  // none before, so the mark found in the file further down comes from this write.
  EXPECT_EQ(call(0x59, 2, 0, 5, 1, sector), 0);
  std::vector<uint8_t> back(256);
  EXPECT_EQ(call(0x56, 2, 0, 5, 1, back), 0);
  EXPECT_EQ(back, sector);
  EXPECT_TRUE(load_image_file(file("m.d88"), nullptr)->image.tracks[4].sectors[4].deleted);
  // A sector stored with a data error reads with a data error.
  EXPECT_EQ(call(0x56, 4, 1, 3, 1, back), disk_status::kDataError);
}

TEST_F(ImageFiles, SectorWhoseHeaderLiesAboutItsSizeReadsWithADataError) {
  DiskImage img = sk_image(ImageFormat::kD88, false);
  // Cylinder 3 head 0, sector 2: the second sector of the two-sector read below.
  img.tracks[6].sectors[1].data.resize(100);  // ID says 256 bytes, 100 are stored
  test::write_bytes(file("lie.d88"), *serialise_image(img, nullptr));
  boot(file("lie.d88"));
  // Filled with 0xEE so that the zero expected after the stored bytes must have been put there by
  // the read and cannot be left over.
  std::vector<uint8_t> two(512, 0xEE);
  EXPECT_EQ(call(0x56, 3, 0, 1, 1, two), disk_status::kDataError);
  // The first sector fills bytes 0 to 255, so the last of the 100 stored bytes lands at 355. The
  // data that does exist is delivered despite the error status.
  EXPECT_EQ(two[256 + 99], img.tracks[6].sectors[1].data[99]);
  EXPECT_EQ(two[256 + 100], 0);  // nothing read past what the file holds
  // Writing the sector gives it its full size again.
  std::vector<uint8_t> sector(256, 0x21);
  EXPECT_EQ(call(0x55, 3, 0, 2, 1, sector), 0);
  EXPECT_EQ(call(0x56, 3, 0, 1, 1, two), 0);
  EXPECT_EQ(two[511], 0x21);
}

TEST_F(ImageFiles, ReadOnlyAndProtectedImagesRefuseWrites) {
  test::write_bytes(file("ro.img"), *serialise_image(sk_image(ImageFormat::kRaw, false), nullptr));
  ASSERT_EQ(::chmod(file("ro.img").c_str(), 0444), 0);
  const auto before = test::read_bytes(file("ro.img"));
  boot(file("ro.img"));
  std::vector<uint8_t> sector(256, 1);
  EXPECT_EQ(call(0x55, 1, 0, 1, 1, sector), disk_status::kWriteProtected);
  // 26 IDs of four bytes, all zero: their content does not matter because the format is refused.
  std::vector<uint8_t> ids(104, 0);
  EXPECT_EQ(call(0x5D, 1, 0, 0x40, 1, ids), disk_status::kWriteProtected);
  EXPECT_EQ(test::read_bytes(file("ro.img")), before);
  EXPECT_EQ(call(0x56, 1, 0, 1, 1, sector), 0);  // reading still works

  DiskImage prot = sk_image(ImageFormat::kD88, false);
  // Here the host file stays writable and the flag stored in the image must be enough to refuse
  // the write.
  prot.write_protected = true;
  test::write_bytes(file("wp.d88"), *serialise_image(prot, nullptr));
  const auto wp_before = test::read_bytes(file("wp.d88"));
  boot(file("wp.d88"));
  EXPECT_EQ(call(0x55, 1, 0, 1, 1, sector), disk_status::kWriteProtected);
  EXPECT_EQ(test::read_bytes(file("wp.d88")), wp_before);
}

TEST_F(ImageFiles, MalformedImageIsAMediumErrorAndStaysUntouched) {
  // 1000 bytes are less than the 3328 of track 0, so the length matches no raw dump.
  const std::vector<uint8_t> odd(1000, 0x55);
  test::write_bytes(file("odd.img"), odd);
  boot(file("odd.img"));
  std::vector<uint8_t> buf(256);
  EXPECT_EQ(call(0x04, 0, 0, 0, 0, buf), 0);  // a medium is there
  EXPECT_EQ(call(0x56, 1, 0, 1, 1, buf), disk_status::kMissingAddressMark);
  EXPECT_NE(disk_last_error().find("1000 bytes"), std::string::npos);
  std::vector<uint8_t> ids(104, 1);
  // A format would normally lay down a new track, but here it must fail too, or it would overwrite
  // a file that was not recognised as a floppy.
  EXPECT_NE(call(0x5D, 1, 0, 0x40, 1, ids), 0);
  EXPECT_EQ(test::read_bytes(file("odd.img")), odd);
}

// Through the disk BIOS a sector lost with a broken part of the file is a
// drive error, as a missing sector is on the drive; the rest reads, a write
// that lands in place lands, and a file that would have to be written anew
// (IMD) is left as it is rather than lose what cannot be read now.
TEST_F(ImageFiles, ABrokenTrackIsADriveErrorAndTheRestReadsAndWrites) {
  DiskImage good = sk_image(ImageFormat::kD88, false);
  std::vector<uint8_t> d88 = *serialise_image(good, nullptr);
  // Entry 5 of the track table, at 0x20 + 5 * 4, gives the start of cylinder 2 head 1.
  const size_t track5 = d88[0x20 + 20] | (d88[0x21 + 20] << 8) | (d88[0x22 + 20] << 16);
  d88[track5 + 4] = 0xB4;  // 10932 sectors
  d88[track5 + 5] = 0x2A;
  test::write_bytes(file("broken.d88"), d88);
  // The offsets belong to the D88 layout, so they are taken before the format is changed to IMD
  // below.
  assign_file_offsets(good);
  const size_t landed_at = good.tracks[2].sectors[0].file_offset;
  good.format = ImageFormat::kImd;
  std::vector<uint8_t> imd = *serialise_image(good, nullptr);
  // Half of the file still contains cylinder 1 but ends long before cylinder 70, which is why the
  // two names are probed at different cylinders.
  imd.resize(imd.size() / 2);
  test::write_bytes(file("cut.imd"), imd);
  for (const char* name : {"broken.d88", "cut.imd"}) {
    SCOPED_TRACE(name);
    boot(file(name));
    std::vector<uint8_t> buf(256);
    EXPECT_EQ(call(0x56, 1, 0, 1, 1, buf), disk_status::kOk);
    EXPECT_TRUE(std::ranges::equal(buf, good.tracks[2].sectors[0].data));
    const int cylinder = name[0] == 'b' ? 2 : 70;
    EXPECT_EQ(call(0x56, cylinder, 1, 1, 1, buf), disk_status::kMissingAddressMark);
    EXPECT_NE(disk_last_error().find("cylinder "), std::string::npos) << disk_last_error();
    EXPECT_NE(disk_last_error().find(" byte 0x"), std::string::npos) << disk_last_error();
    std::vector<uint8_t> data(256, 0x77);
    const uint8_t written = call(0x55, 1, 0, 1, 1, data);
    if (name[0] == 'b') {
      EXPECT_EQ(written, disk_status::kOk);
      // The expected file is the damaged one with 256 bytes replaced, so the lying sector count of
      // track 5 must still be there after the write.
      std::vector<uint8_t> landed = d88;
      std::fill_n(landed.begin() + static_cast<long>(landed_at), 256, 0x77);
      EXPECT_EQ(test::read_bytes(file(name)), landed);
    } else {
      EXPECT_EQ(written, disk_status::kWriteProtected);
      EXPECT_NE(disk_last_error().find("the image is damaged"), std::string::npos) << disk_last_error();
      EXPECT_EQ(test::read_bytes(file(name)), imd);
    }
  }
}

TEST_F(ImageFiles, ImdWriteKeepsTheHeaderComment) {
  DiskImage img = sk_image(ImageFormat::kImd, true);
  img.imd_header = "IMD 1.17: 12/05/1990 10:00:00";
  img.imd_comment = "SK volume from the archive\r\nsecond line";
  test::write_bytes(file("c.imd"), *serialise_image(img, nullptr));
  boot(file("c.imd"));
  std::vector<uint8_t> track(6656, 0x33);
  // Writes all 26 sectors of cylinder 7 head 1, which is track 15.
  ASSERT_EQ(call(0x55, 7, 1, 1, 1, track), 0);
  auto back = load_image_file(file("c.imd"), nullptr);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->image.imd_header, "IMD 1.17: 12/05/1990 10:00:00");
  EXPECT_EQ(back->image.imd_comment, "SK volume from the archive\r\nsecond line");
  EXPECT_EQ(back->image.tracks[15].sectors[25].data[255], 0x33);
  // Index 8 is sector 9, the first one marked as deleted on cylinder 0 head 1.
  EXPECT_TRUE(back->image.tracks[1].sectors[8].deleted);  // untouched marks stay
}

TEST_F(ImageFiles, ChangesBehindTheBiosAreSeen) {
  test::write_bytes(file("x.img"), *serialise_image(sk_image(ImageFormat::kRaw, false), nullptr));
  boot(file("x.img"));
  std::vector<uint8_t> sector(256);
  // This read comes first so that the BIOS has already used the old image when it is replaced.
  ASSERT_EQ(call(0x56, 1, 0, 1, 1, sector), 0);
  // Another program replaces the image.
  DiskImage other = sk_image(ImageFormat::kRaw, false);
  other.tracks[2].sectors[0].data.assign(256, 0x99);
  test::write_bytes(file("x.img.new"), *serialise_image(other, nullptr));
  // The rename puts a different file under the same name. No call here tells the BIOS to forget
  // its image, so it has to notice the change itself.
  std::filesystem::rename(file("x.img.new"), file("x.img"));
  ASSERT_EQ(call(0x56, 1, 0, 1, 1, sector), 0);
  EXPECT_EQ(sector[0], 0x99);
}

TEST_F(ImageFiles, WritesKeepLinksAndFurtherDisks) {
  // A D88 file may hold more disks after the first; a write keeps them.
  auto bytes = *serialise_image(sk_image(ImageFormat::kD88, false), nullptr);
  // These bytes are no valid disk; the write must carry them along without interpreting them.
  const std::vector<uint8_t> second(5000, 0x77);
  bytes.insert(bytes.end(), second.begin(), second.end());
  test::write_bytes(file("two.d88"), bytes);
  std::filesystem::create_symlink(file("two.d88"), file("link.d88"));
  boot(file("link.d88"));
  std::vector<uint8_t> ids;
  // 16 sectors instead of 26, so the new track cannot simply be laid over the old one.
  for (int r = 1; r <= 16; ++r) ids.insert(ids.end(), {5, 0, static_cast<uint8_t>(r), 1});
  ASSERT_EQ(call(0x5D, 5, 0, 0x11, 1, ids), 0);  // a new layout: the file is written anew
  // Rewriting the file must replace what the link points to, not the link.
  EXPECT_TRUE(std::filesystem::is_symlink(file("link.d88")));
  const auto after = test::read_bytes(file("two.d88"));
  ASSERT_GT(after.size(), second.size());
  // Compared from the end of the file, because the first disk may have changed its length.
  EXPECT_TRUE(std::equal(second.begin(), second.end(), after.end() - 5000));
  std::vector<uint8_t> sector(256);
  EXPECT_EQ(call(0x56, 5, 0, 16, 1, sector), 0);
  EXPECT_EQ(sector[0], 0x11);
  // A missing sector on a formatted track gives a different status from an unformatted track,
  // which reports a missing address mark.
  EXPECT_EQ(call(0x56, 5, 0, 17, 1, sector), disk_status::kNoData);
}

TEST_F(ImageFiles, ReadsStraightFromTheFileAnswerAsTheLoadedImage) {
  // A read served from the file alone must give the status and bytes the
  // whole parsed image gives, for odd tracks too: a shorter raw dump, D88
  // sectors out of order, deleted, with data errors, sizes that lie, a
  // 1,024-byte MFM track and an unformatted one.
  DiskImage odd = sk_image(ImageFormat::kD88, true);
  // The IDs now run from 26 down to 1, so a reader that took the position for the sector number
  // would return the wrong data.
  std::reverse(odd.tracks[5].sectors.begin(), odd.tracks[5].sectors.end());
  odd.tracks[7].sectors[4].data.resize(100);
  odd.tracks[7].sectors[6].data.clear();
  odd.tracks[8].sectors.clear();
  odd.tracks[11].sectors.resize(8);
  for (ImageSector& sec : odd.tracks[11].sectors) {
    sec.n = 3;
    sec.data.assign(1024, 0x5A);
  }
  DiskImage shorter = sk_image(ImageFormat::kRaw, false);
  // The dump ends with track 39, cylinder 19 head 1, so cylinder 20 in the loop below is the first
  // one without data.
  for (int t = 40; t < kImageTracks; ++t) shorter.tracks[t].sectors.clear();
  for (const auto& [name, image] : {std::pair{"odd.d88", odd}, std::pair{"short.img", shorter}}) {
    const std::string path = file(name);
    test::write_bytes(path, *serialise_image(image, nullptr));
    const DiskImage loaded = *parse_image(image_format_for(path), test::read_bytes(path), nullptr);
    int compared = 0;
    // Cylinders 2 to 5 cover the altered tracks 5, 7, 8, 9 and 11. Cylinder 77, head 2 and sectors
    // 0 and 27 lie outside the layout, and 100 and 1000 bytes end inside a sector. That makes 8 *
    // 3 * 6 * 4 * 3 * 5 = 8640 requests for each image.
    for (const int c : {0, 2, 3, 4, 5, 20, 76, 77})
      for (const int h : {0, 1, 2})
        for (const int r : {0, 1, 3, 7, 26, 27})
          for (const int n : {0, 1, 3, 8})
            for (const uint8_t cmd : {uint8_t{0x06}, uint8_t{0x46}, uint8_t{0x56}})
              for (const size_t len : {size_t{0}, size_t{100}, size_t{256}, size_t{1000}, size_t{6656}}) {
                // Equal filling lets the comparison also catch bytes that one way writes and the
                // other leaves alone.
                std::vector<uint8_t> a(len, 0xEE), b(len, 0xEE);
                const DiskRequest ra{cmd,
                                     0x90,
                                     static_cast<uint8_t>(c),
                                     static_cast<uint8_t>(h),
                                     static_cast<uint8_t>(r),
                                     static_cast<uint8_t>(n),
                                     a};
                DiskRequest rb = ra;
                // The copied request still points to a; without its own buffer both reads would
                // write to the same memory and agree trivially.
                rb.buffer = b;
                const auto direct = read_sectors_from_file(path, ra);
                // An empty result means that the request is left to the whole load, so it must not
                // happen for these images.
                ASSERT_TRUE(direct.has_value()) << name;
                ASSERT_EQ(*direct, read_image_sectors(loaded, rb))
                    << name << " c" << c << " h" << h << " r" << r << " n" << n << " cmd " << int{cmd} << " len "
                    << len;
                ASSERT_EQ(a, b) << name << " c" << c << " h" << h << " r" << r << " n" << n;
                ++compared;
              }
    EXPECT_GT(compared, 0);
  }
  // A frame the whole parse refuses is left to it (and to its message).
  std::vector<uint8_t> bad = test::read_bytes(file("odd.d88"));
  // Entry 30 now points far past the end of the file. The request below is for track 2, yet the
  // direct read gives up, so an offset like this counts even for a track that is not wanted.
  bad[0x20 + 4 * 30] = 0xFF;
  bad[0x20 + 4 * 30 + 3] = 0x7F;
  test::write_bytes(file("bad.d88"), bad);
  std::vector<uint8_t> buf(6656);
  EXPECT_FALSE(read_sectors_from_file(file("bad.d88"), DiskRequest{0x56, 0x90, 1, 0, 1, 1, buf}));
  // 5000 bytes lie between the track ends at 3328 and 9984.
  test::write_bytes(file("bad.img"), std::vector<uint8_t>(5000, 0));
  EXPECT_FALSE(read_sectors_from_file(file("bad.img"), DiskRequest{0x56, 0x90, 1, 0, 1, 1, buf}));
  boot(file("bad.img"));
  EXPECT_EQ(call(0x56, 1, 0, 1, 1, buf), disk_status::kMissingAddressMark);
  EXPECT_FALSE(disk_last_error().empty());
}

TEST_F(ImageFiles, TheFirstCylinderAloneIsWhatTheWholeParseHolds) {
  DiskImage odd = sk_image(ImageFormat::kD88, true);
  odd.tracks[0].sectors[3].crc_error = true;
  odd.d88_name = "VOL1";
  DiskImage no_head0 = sk_image(ImageFormat::kD88, false);
  no_head0.tracks[0].sectors.clear();
  DiskImage imd = sk_image(ImageFormat::kImd, true);
  imd.imd_comment = "archived\r\n";
  imd.tracks[1].sectors[5].data.assign(256, 0x33);  // a compressed record
  // Three of the names contradict their content: raw.d88 is a raw dump, no-head0.img a D88 and
  // c.d88 an IMD. Called without a format, the reader has to find it from the bytes, not from the
  // extension.
  for (const auto& [name, image] : {std::pair{"odd.d88", odd}, std::pair{"raw.d88", sk_image(ImageFormat::kRaw, false)},
                                    std::pair{"no-head0.img", no_head0}, std::pair{"c.d88", imd}}) {
    const std::string path = file(name);
    test::write_bytes(path, *serialise_image(image, nullptr));
    const DiskImage whole = *parse_image(image.format, test::read_bytes(path), nullptr);
    const auto first = read_first_cylinder(path, std::nullopt);
    ASSERT_TRUE(first) << name;
    EXPECT_EQ(first->format, whole.format) << name;
    EXPECT_EQ(first->d88_name, whole.d88_name) << name;
    EXPECT_EQ(first->imd_comment, whole.imd_comment) << name;
    DiskImage a, b;
    // Only cylinder 0 is compared; the reader leaves the later tracks unformatted, which is
    // checked separately.
    a.tracks = {whole.tracks[0], whole.tracks[1]};
    b.tracks = {first->tracks[0], first->tracks[1]};
    expect_same_sectors(a, b, image.format == ImageFormat::kD88);
    EXPECT_FALSE(first->tracks[2].formatted()) << name;
  }
  // A later track the whole parse cannot read does not stand in the way.
  std::vector<uint8_t> bad = test::read_bytes(file("odd.d88"));
  const uint32_t track9 = bad[0x20 + 36] | (bad[0x20 + 37] << 8) | (bad[0x20 + 38] << 16);
  bad[track9 + 4] = 0xFF;  // 0x1FF sectors claimed
  bad[track9 + 5] = 0x01;
  test::write_bytes(file("bad.d88"), bad);
  // The whole parse records the damage as a fault of track 9, while the reader of the first
  // cylinder is not affected by it.
  EXPECT_EQ(parse_image(ImageFormat::kD88, bad, nullptr)->faults.size(), 1u);
  EXPECT_TRUE(read_first_cylinder(file("bad.d88"), std::nullopt));
  // An IMD whose first records lack cylinder 0 head 1 is left to the whole
  // load.
  DiskImage no_head1 = sk_image(ImageFormat::kImd, false);
  // IMD tracks follow one another without a table, so the record after head 0 is already cylinder
  // 1.
  no_head1.tracks[1].sectors.clear();
  test::write_bytes(file("no-head1.imd"), *serialise_image(no_head1, nullptr));
  EXPECT_FALSE(read_first_cylinder(file("no-head1.imd"), std::nullopt));
  EXPECT_FALSE(read_first_cylinder(file("missing.img"), std::nullopt));
}

namespace {

// A raw dump's changes land in place, its first sector (at offset 0)
// included; a track a format made anew has no place yet, and the dump is
// then written anew rather than its sectors piled up at offset 0.
TEST(BytesInPlace, ARawDumpLandsInPlaceButNotATrackFormattedAnew) {
  std::vector<uint8_t> file(kRawImageBytes);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
  std::string error;
  auto image = parse_image(ImageFormat::kRaw, file, &error);
  ASSERT_TRUE(image) << error;
  image->tracks[0].sectors[0].data.assign(128, 0xAA);
  // Track 3 sector 26 lies at 3328 + 2 * 6656 + 25 * 256 = 23040, which tests the offset
  // arithmetic well away from the start.
  image->tracks[3].sectors[25].data.assign(256, 0xBB);
  auto placed = bytes_in_place(*image, file);
  ASSERT_TRUE(placed);
  auto whole = serialise_image(*image, &error);
  ASSERT_TRUE(whole) << error;
  // Patching the old bytes and writing the whole image anew must give the same file.
  EXPECT_EQ(*placed, *whole);

  for (ImageSector& s : image->tracks[5].sectors) s.file_offset = 0;  // as format_track leaves them
  // The empty result tells the caller to write the file anew.
  EXPECT_FALSE(bytes_in_place(*image, file));
}

}  // namespace
