#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "skfloppy/disk.h"
#include "skfloppy/writer.h"
#include "tests/skfloppy/fixture.h"

using namespace skfloppy;
using namespace skfixture;

namespace {

const pc98::CalendarTime kDate{2027, 3, 4, 4, 0, 0, 0};

class Writer : public ::testing::Test {
 protected:
  void SetUp() override {
    boot_with_floppies(dir, {dir.file("w.d88")});
    ASSERT_EQ(make_sk_volume(kUnitB), 0);
    ASSERT_EQ(ReadIndexCylinder(kUnitB, image), 0);
  }
  AddStatus add(const char* name, size_t bytes, bool overwrite = false) {
    SkFileWriter w(kUnitB, image);
    AddStatus s = w.open(*sk_name_from_display(name), overwrite);
    if (s != AddStatus::kOk) return s;
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i + 1);
    // In two pieces, so that a sector spans two writes.
    const size_t half = bytes / 2 + 1;
    s = w.write(std::span(data).first(std::min(half, bytes)));
    if (s == AddStatus::kOk && half < bytes) s = w.write(std::span(data).subspan(half));
    return s == AddStatus::kOk ? w.close(kDate) : s;
  }
  LabelSlot slot(int s) { return LabelSlot(image, s); }
  std::string field(int s, int offset, int length) { return std::string(slot(s).field(offset, length)); }
  // The index as the floppy holds it now.
  std::array<uint8_t, kIndexImageBytes> reread() {
    std::array<uint8_t, kIndexImageBytes> back;
    EXPECT_EQ(ReadIndexCylinder(kUnitB, back), 0);
    return back;
  }

  test::TempDir dir;
  std::array<uint8_t, kIndexImageBytes> image;
};

}  // namespace

TEST_F(Writer, FirstFileTakesTheWholeDiskSlot) {
  ASSERT_EQ(add("MANU0001-01", 600), AddStatus::kOk);
  EXPECT_EQ(slot(0).state(), SlotState::kFile);
  const std::string label(reinterpret_cast<const char*>(slot(0).bytes().data()), 128);
  EXPECT_EQ(label.substr(0, 21), "HDR1 MANU00010100 S  ");
  EXPECT_EQ(label.substr(21, 26), "       01001101003    H   ");
  EXPECT_EQ(label.substr(47, 6), "270304");
  EXPECT_EQ(label.substr(74, 5), "01004");
  EXPECT_EQ(label.substr(79), std::string(49, ' '));
  EXPECT_EQ(reread(), image);
  // The data, padded with zeros in its last sector.
  std::array<uint8_t, 256> sector;
  ASSERT_EQ(read_data_sector(kUnitB, 55, sector), 0);
  EXPECT_EQ(sector[0], static_cast<uint8_t>(513));
  EXPECT_EQ(sector[599 - 512], static_cast<uint8_t>(600));
  EXPECT_EQ(sector[600 - 512], 0);
  EXPECT_EQ(sector[255], 0);
}

TEST_F(Writer, FilesAreAppendedAndSlotsFilledInOrder) {
  ASSERT_EQ(add("DATA-01", 256), AddStatus::kOk);  // no whole-disk label by name alone
  ASSERT_EQ(add("B", 257), AddStatus::kOk);
  ASSERT_EQ(add("C", 1), AddStatus::kOk);
  EXPECT_EQ(slot(0).display_name(), "DATA-01");
  EXPECT_EQ(slot(1).display_name(), "B");  // the placeholder slot is free
  EXPECT_EQ(slot(2).display_name(), "C");
  EXPECT_EQ(field(1, 28, 11), "01002101003");
  EXPECT_EQ(field(2, 28, 11), "01004101004");
  EXPECT_EQ(field(2, 74, 5), "01005");
  EXPECT_EQ(free_kilobytes(image), (985088 - 4 * 256) / 1024);
}

TEST_F(Writer, SameNameAsksAndThenReplaces) {
  ASSERT_EQ(add("AB-1", 10), AddStatus::kOk);
  // The one-character extension is found whichever way it is written.
  EXPECT_EQ(add("AB- 1", 10), AddStatus::kNameExists);
  ASSERT_EQ(add("ab.1", 300, true), AddStatus::kOk);
  EXPECT_EQ(field(0, 5, 10), "AB       1");
  EXPECT_EQ(field(0, 15, 3), "01K");
  EXPECT_EQ(field(0, 28, 11), "01002101003");  // append-only: the old sector is not reused
  EXPECT_EQ(slot(1).state(), SlotState::kPlaceholder);
  slot(0).set_field(15, "99");
  ASSERT_EQ(add("AB-1", 1, true), AddStatus::kOk);
  EXPECT_EQ(field(0, 15, 3), "00 ");  // 99 wraps to 00, and 00 has no K
}

TEST_F(Writer, IndexFullAndDiskFull) {
  for (int s = 1; s < kSlotCount; ++s) {
    slot(s).set_field(0, "HDR1");
    slot(s).set_field(74, "     ");  // the placeholders' end of data lies past the data area
  }
  slot(0).set_field(0, "HDR1");
  slot(0).set_field(5, "X       ");
  EXPECT_EQ(add("NEW", 1), AddStatus::kIndexFull);
  slot(5).set_field(0, "DD");
  slot(7).set_field(0, "DD");
  EXPECT_EQ(add("NEW", 1), AddStatus::kOk);
  EXPECT_EQ(slot(5).display_name(), "NEW");
  // The next file would start past cylinder 74.
  slot(5).set_field(74, "74126");
  const auto before = image;
  EXPECT_EQ(add("BIG", 512), AddStatus::kDiskFull);
  EXPECT_EQ(image, before);
  std::array<uint8_t, 256> sector;
  ASSERT_EQ(read_data_sector(kUnitB, 3900, sector), 0);
  EXPECT_EQ(sector[0], 1);  // the last sector of cylinder 74 took the first bytes
  EXPECT_EQ(sector[254], 255);
}

TEST_F(Writer, PiecesOfAnySizeLandInOrder) {
  // Pieces smaller than, equal to and larger than a sector, some finishing
  // a sector begun by the one before, some leaving a tail; the file starts
  // inside a track and runs over two track ends.
  ASSERT_EQ(add("FIRST-01", 600), AddStatus::kOk);
  const size_t pieces[] = {1, 255, 256, 0, 257, 511, 1000, 3, 256, 700, 5000, 3333, 4096};
  std::vector<uint8_t> all;
  SkFileWriter w(kUnitB, image);
  ASSERT_EQ(w.open(*sk_name_from_display("PIECES-01"), false), AddStatus::kOk);
  for (size_t n : pieces) {
    std::vector<uint8_t> piece(n);
    for (auto& b : piece) b = static_cast<uint8_t>(all.size() * 7 / 5 + (&b - piece.data()));
    all.insert(all.end(), piece.begin(), piece.end());
    ASSERT_EQ(w.write(piece), AddStatus::kOk) << n;
  }
  ASSERT_EQ(w.close(kDate), AddStatus::kOk);
  EXPECT_EQ(w.bytes_written(), static_cast<int64_t>(all.size()));
  const int first = w.plan().first_linear;
  std::vector<uint8_t> back;
  for (int linear = first; back.size() < all.size(); ++linear) {
    std::array<uint8_t, 256> sector;
    ASSERT_EQ(read_data_sector(kUnitB, linear, sector), 0);
    back.insert(back.end(), sector.begin(), sector.end());
  }
  EXPECT_EQ(back.size(), (all.size() + 255) / 256 * 256);
  EXPECT_TRUE(std::equal(all.begin(), all.end(), back.begin()));
  EXPECT_TRUE(std::all_of(back.begin() + static_cast<std::ptrdiff_t>(all.size()), back.end(),
                          [](uint8_t b) { return b == 0; }));
}
