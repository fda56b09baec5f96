// fsck on a table of damaged volumes; convert between the containers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pc98/disk/image_store.h"
#include "skfloppy/volume.h"
#include "tests/skdisk/test_support.h"

namespace {

namespace fs = std::filesystem;
using skdisk_test::edit_index;
using skdisk_test::sk;
using skfloppy::IndexImage;
using skfloppy::LabelSlot;
using test::read_file;
using test::TempDir;
using test::write_file;
namespace label = skfloppy::label;

// Two one-sector files lie side by side, so changing a label field or two is enough to make one
// file run into the other or leave its own extent.
class Fsck : public ::testing::Test {
 protected:
  void SetUp() override {
    image = dir / "vol.d88";
    ASSERT_EQ(sk({"mkfs", "-V", "FSCK", image}).code, 0);
    write_file(dir / "t.txt", "ABC\r\n");
    ASSERT_EQ(sk({"put", image, dir / "t.txt", "A-01"}).code, 0);  // slot 0, 01001
    ASSERT_EQ(sk({"put", image, dir / "t.txt", "B-01"}).code, 0);  // slot 1, 01002
  }
  TempDir dir;
  std::string image;
};

TEST_F(Fsck, NamesEachProblemWithItsSlot) {
  // The undamaged floppy has to pass first; otherwise the exit code 1 expected below could come
  // from the fixture and not from the damage.
  ASSERT_EQ(sk({"fsck", image}).code, 0);
  const std::string pristine = read_file(image);
  struct Case {
    const char* what;
    // IndexImage is passed by value, yet the damage has to reach the floppy: the lambdas write
    // through data() and the label classes, so they depend on it being a view and not a copy.
    std::function<void(IndexImage)> damage;
    const char* finding;
  };
  // Addresses are CCHSS: two digits of cylinder, one of head, two of sector. 01027 is well formed
  // but asks for sector 27, while the data area's last address, 74126, ends in sector 26. End of
  // data names the sector after the last one used: slot 0 occupies 01001 alone and carries 01002,
  // so 01001 is too early and 01003 too late.
  const std::vector<Case> cases = {
      {"garbage CCHSS", [](IndexImage i) { LabelSlot(i, 0).set_field(label::kExtentBegin, "0A001"); },
       "slot 0: beginning of extent \"0A001\" is no sector address"},
      {"sector 27", [](IndexImage i) { LabelSlot(i, 1).set_field(label::kEndOfData, "01027"); },
       "slot 1: end of data \"01027\" is no sector address"},
      {"overlapping extents",
       [](IndexImage i) {
         // Slot 1 now claims 01001 and 01002 while slot 0 keeps 01001, so they share one sector.
         // The finding is charged to the later slot and quotes the earlier one's extent.
         LabelSlot(i, 1).set_field(label::kExtentBegin, "01001");
         LabelSlot(i, 1).set_field(label::kExtentEnd, "01002");
       },
       "slot 1: extent 01001-01002 overlaps slot 0 (01001-01001)"},
      {"label past the disk",
       [](IndexImage i) {
         LabelSlot(i, 1).set_field(label::kExtentEnd, "75001");
         // The end of data moves along with the extent, staying one sector past its new end 75001.
         LabelSlot(i, 1).set_field(label::kEndOfData, "75002");
       },
       "slot 1: extent 01002-75001 lies outside the data area 01001-74126"},
      {"duplicate names", [](IndexImage i) { LabelSlot(i, 1).set_name(LabelSlot(i, 0).name()); },
       "slot 1: same name as slot 0 (A-01)"},
      {"end of data at the beginning", [](IndexImage i) { LabelSlot(i, 0).set_field(label::kEndOfData, "01001"); },
       "slot 0: end of data 01001 is not after the beginning 01001"},
      {"end of data past the extent", [](IndexImage i) { LabelSlot(i, 0).set_field(label::kEndOfData, "01003"); },
       "slot 0: end of data 01003 lies past the end of the extent 01001"},
      {"extent backwards", [](IndexImage i) { LabelSlot(i, 1).set_field(label::kExtentEnd, "01001"); },
       "slot 1: end of extent 01001 lies before its beginning 01002"},
      {"no error map", [](IndexImage i) { std::memcpy(i.data() + skfloppy::kErrorMapOffset, "XXXXX", 5); },
       "volume: error map record does not begin with ERMAP"},
      {"no VOL1", [](IndexImage i) { std::memcpy(i.data() + skfloppy::kVolumeLabelOffset, "VOLX", 4); },
       "volume: volume label does not begin with VOL1"},
      {"bad volume name", [](IndexImage i) { skfloppy::VolumeLabel(i).set_name("1ABC"); },
       "volume: volume name \"1ABC\" breaks the naming rules"},
      {"whole-disk label beside a file",
       [](IndexImage i) {
         // Slot 1's file label has to reach slot 2 before the copy below overwrites slots 0 and 1.
         // It is the one file label left, hence the 1 in the finding.
         std::memcpy(i.data() + skfloppy::slot_offset(2), i.data() + skfloppy::slot_offset(1), skfloppy::kRecordBytes);
         std::array<uint8_t, skfloppy::kIndexImageBytes> fresh;
         skfloppy::fresh_volume(fresh, "FSCK");
         // Two records in one copy: slots 0 and 1 both go back to what fresh_volume gives an empty
         // floppy.
         std::memcpy(i.data() + skfloppy::slot_offset(0), fresh.data() + skfloppy::slot_offset(0),
                     2 * skfloppy::kRecordBytes);
       },
       "slot 0: whole-disk label of a fresh floppy beside 1 file label(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the damage would pile up, and an earlier case could hide or cause a later one's
    // finding.
    write_file(image, pristine);
    ASSERT_TRUE(edit_index(image, c.damage));
    const auto r = sk({"fsck", image});
    EXPECT_EQ(r.code, 1);
    // The appended newline pins the end of the finding, so extra words after it do not match.
    // Other findings may stand beside it, since one damaged field can break several rules.
    EXPECT_NE(r.out.find(std::string(c.finding) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" problem"), std::string::npos) << r.out;
  }
}

// Every sector's ID, density, mark and data.
void expect_same_sectors(const std::string& a_path, const std::string& b_path) {
  std::string error;
  const auto a = pc98::load_image_file(a_path, &error);
  const auto b = pc98::load_image_file(b_path, &error);
  ASSERT_TRUE(a && b) << error;
  for (int t = 0; t < pc98::kImageTracks; ++t) {
    const auto& sa = a->image.tracks[static_cast<size_t>(t)].sectors;
    const auto& sb = b->image.tracks[static_cast<size_t>(t)].sectors;
    // The counts have to agree before the loop, which indexes both lists up to the size of the
    // first.
    ASSERT_EQ(sa.size(), sb.size()) << "track " << t;
    for (size_t i = 0; i < sa.size(); ++i) {
      // Sectors are compared by position, so a track whose sectors come back in another order
      // fails too. The container format is not compared, as it differs between the two files by
      // design.
      EXPECT_TRUE(sa[i].c == sb[i].c && sa[i].h == sb[i].h && sa[i].r == sb[i].r && sa[i].n == sb[i].n &&
                  sa[i].mfm == sb[i].mfm && sa[i].deleted == sb[i].deleted && sa[i].data == sb[i].data)
          << "track " << t << " sector " << i;
    }
  }
}

TEST(Convert, ThereAndBackKeepsEverySector) {
  TempDir dir;
  const std::string d88 = dir / "vol.d88";
  ASSERT_EQ(sk({"mkfs", "-V", "CONV", d88}).code, 0);
  write_file(dir / "t.txt", "ABC\r\n");
  ASSERT_EQ(sk({"put", d88, dir / "t.txt", "A-01"}).code, 0);
  // Cylinder 0 of a fresh floppy has deleted-data marks from record 9 on.
  ASSERT_EQ(sk({"convert", d88, dir / "vol.imd"}).code, 0);
  ASSERT_EQ(sk({"convert", dir / "vol.imd", dir / "back.d88"}).code, 0);
  expect_same_sectors(d88, dir / "vol.imd");
  expect_same_sectors(d88, dir / "back.d88");
  EXPECT_EQ(sk({"cat", dir / "vol.imd", "A-01"}).out, "ABC\r\n");

  // A raw image through D88 and IMD comes back byte for byte.
  const std::string raw = dir / "vol.img";
  ASSERT_EQ(sk({"mkfs", raw}).code, 0);
  ASSERT_EQ(sk({"put", raw, dir / "t.txt", "A-01"}).code, 0);
  ASSERT_EQ(sk({"convert", raw, dir / "r.d88"}).code, 0);
  ASSERT_EQ(sk({"convert", dir / "r.d88", dir / "r.imd"}).code, 0);
  ASSERT_EQ(sk({"convert", dir / "r.imd", dir / "r.img"}).code, 0);
  expect_same_sectors(raw, dir / "r.imd");
  // Whole files can be compared here because both ends are raw images; the D88 round trip above is
  // compared sector by sector.
  EXPECT_EQ(read_file(dir / "r.img"), read_file(raw));

  // An image already there is replaced only with --force.
  const auto r = sk({"convert", d88, dir / "r.img"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("r.img: it holds an SK floppy with 1 file; --force replaces it"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "r.img"), read_file(raw));
  ASSERT_EQ(sk({"convert", "--force", dir / "vol.imd", dir / "r.img"}).code, 0);
  EXPECT_EQ(sk({"cat", dir / "r.img", "A-01"}).out, "ABC\r\n");
}

TEST(Convert, RefusesWhatTheTargetCannotHold) {
  TempDir dir;
  // A track of 512-byte sectors: no raw SK dump can keep it.
  pc98::DiskImage image;
  image.format = pc98::ImageFormat::kD88;
  for (int t = 0; t < pc98::kImageTracks; ++t)
    for (uint8_t r = 1; r <= 8; ++r) {
      pc98::ImageSector s;
      // Tracks alternate between the two heads: track 5 becomes cylinder 2, head 1.
      s.c = static_cast<uint8_t>(t / 2);
      s.h = static_cast<uint8_t>(t % 2);
      s.r = r;
      // Size code 2 means 128 << 2 = 512 bytes and has to agree with the length given to data
      // below.
      s.n = 2;
      s.mfm = true;
      s.data.assign(512, 0xE5);
      image.tracks[static_cast<size_t>(t)].sectors.push_back(s);
    }
  std::string error;
  const auto bytes = pc98::serialise_image(image, &error);
  ASSERT_TRUE(bytes) << error;
  write_file(dir / "dos.d88", std::string(bytes->begin(), bytes->end()));
  const auto r = sk({"convert", dir / "dos.d88", dir / "dos.img"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("dos.img: "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "dos.img"));
  EXPECT_EQ(sk({"convert", dir / "missing.d88", dir / "x.img"}).code, 1);
}

}  // namespace

namespace {

TEST(WriteProtected, WritesFailWithAMessageAndNeverAsk) {
  TempDir dir;
  const std::string image = dir / "wp.d88";
  ASSERT_EQ(sk({"mkfs", image}).code, 0);
  write_file(dir / "t.txt", "ABC\r\n");
  ASSERT_EQ(sk({"put", image, dir / "t.txt", "A-01"}).code, 0);
  std::string error;
  auto loaded = pc98::load_image_file(image, &error);
  ASSERT_TRUE(loaded) << error;
  // The protection is a flag inside the image, not a permission of the host file, which stays
  // writable. It is set after the put, since a protected image takes no more files.
  loaded->image.write_protected = true;
  const auto bytes = pc98::serialise_image(loaded->image, &error);
  ASSERT_TRUE(bytes) << error;
  write_file(image, std::string(bytes->begin(), bytes->end()));
  const std::string before = read_file(image);

  auto r = sk({"put", image, dir / "t.txt", "B-01"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("wp.d88: "), std::string::npos) << r.err;
  r = sk({"rm", image, "A-01"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot be written (status 70h)"), std::string::npos) << r.err;
  EXPECT_EQ(sk({"mkfs", "--force", image}).code, 1);
  // One snapshot covers the put, the rm and the mkfs, so a partial write by one of the three would
  // show here.
  EXPECT_EQ(read_file(image), before);
  EXPECT_EQ(sk({"ls", image}).out, "A-01\n");
}

}  // namespace
