/*
 * Checks the index of a volume purely in memory: sector addresses, character conversion, label
 * states, free space and the rules for names. The label tests start from a fresh volume image,
 * overwrite slots in it and query the same bytes through views, so an edit made through one view
 * shows in the next. No floppy, drive map or booted machine is needed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"

using namespace skfloppy;

namespace {

std::string str(std::string_view v) { return std::string(v); }

// Owns the bytes that image() and slot() only point into, so their results must not outlive it.
struct Volume {
  std::array<uint8_t, kIndexImageBytes> bytes;
  Volume() { fresh_volume(bytes, "VOL001"); }
  IndexImage image() { return bytes; }
  LabelSlot slot(int s) { return LabelSlot(bytes, s); }
  // A file label as the adding rules write it.
  void file(int s, const char* name10, const char* begin, const char* end, const char* eod) {
    // The copies have fixed lengths: the name must be padded to 10 characters and each address
    // must have 5. Bytes not copied to, such as the update count at 15 and the attributes at 17,
    // stay blank.
    std::span<uint8_t> r = slot(s).bytes();
    std::memset(r.data(), ' ', r.size());
    std::memcpy(r.data(), "HDR1", 4);
    std::memcpy(r.data() + 5, name10, 10);
    std::memcpy(r.data() + 28, begin, 5);
    std::memcpy(r.data() + 34, end, 5);
    std::memcpy(r.data() + 74, eod, 5);
  }
};

}  // namespace

// The linear number is cylinder * 52 + head * 26 + sector: 74126 gives 3848 + 26 + 26 = 3900.
// Cylinder 0 takes 1 to 52, so cylinder 1 starts at 53.
TEST(Cchss, LinearNumbersAndBack) {
  const struct {
    int linear;
    const char* cchss;
  } cases[] = {{53, "01001"},  {78, "01026"},   {79, "01101"}, {104, "01126"},
               {105, "02001"}, {3900, "74126"}, {1, "00001"},  {27, "00101"}};
  for (const auto& c : cases) {
    const auto digits = cchss_from_linear(c.linear);
    EXPECT_EQ(std::string(digits.data(), 5), c.cchss) << c.linear;
    EXPECT_EQ(linear_from_cchss(c.cchss), c.linear) << c.cchss;
  }
}

// In order: a letter, a blank, head 2, sector 0, sector 27 of a 26-sector track, too short, too
// long, empty.
TEST(Cchss, FieldsThatAreNoAddress) {
  for (const char* bad : {"0100A", " 1001", "01201", "01000", "01027", "0100", "01001x", ""})
    EXPECT_FALSE(linear_from_cchss(bad).has_value()) << bad;
}

TEST(Ebcdic, TablesAreInversePermutations) {
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(kEbcdicToAscii[kAsciiToEbcdic[b]], b);
    EXPECT_EQ(kAsciiToEbcdic[kEbcdicToAscii[b]], b);
  }
  EXPECT_EQ(to_ebcdic(' '), 0x40);
  EXPECT_EQ(to_ebcdic('A'), 0xC1);
  EXPECT_EQ(to_ebcdic('0'), 0xF0);
  EXPECT_EQ(to_ebcdic(0xB1), 0x81);  // half-width katakana A
  EXPECT_EQ(to_ebcdic(0xA5), 0x45);  // the cleared-attribute dot
}

TEST(Ebcdic, CylinderRoundTripRestoresEveryByte) {
  std::array<uint8_t, kIndexImageBytes> image, copy;
  // Because 7 is odd, i * 7 gives every byte value once in each block of 256; the i / 256 term
  // shifts the pattern so that neighbouring blocks differ.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 256);
  copy = image;
  to_ebcdic(image);
  // Two conversions that did nothing would pass the round trip too, so the first must change
  // something.
  EXPECT_NE(image, copy);
  to_ascii(image);
  EXPECT_EQ(image, copy);
}

TEST(FreshVolume, TemplateListsNothingAndHas962KbFree) {
  Volume v;
  // Sectors 53 to 3900 are 3848 * 256 = 985088 bytes, or 962 KB. The whole-disk label spans them
  // all and still counts as no used space.
  EXPECT_EQ(free_kilobytes(v.image()), 962);
  EXPECT_EQ(used_bytes(v.image()), 0);
  EXPECT_EQ(next_free_linear(v.image()), 53);
  EXPECT_EQ(v.slot(0).state(), SlotState::kWholeDisk);
  for (int s : {1, 19, 20}) EXPECT_EQ(v.slot(s).state(), SlotState::kPlaceholder) << s;
  for (int s = 2; s < kSlotCount; ++s)
    if (s != 19 && s != 20) {
      EXPECT_EQ(v.slot(s).state(), SlotState::kFree) << s;
    }
  VolumeLabel vol(v.image());
  EXPECT_TRUE(vol.valid());
  EXPECT_EQ(vol.name(), "VOL001");
  EXPECT_EQ(vol.data_type(), "TEXT");
  EXPECT_EQ(str(std::string_view(reinterpret_cast<char*>(v.bytes.data()) + 512, 6)), "ERMAP ");
  EXPECT_EQ(v.bytes[768 + 71], 'M');
  EXPECT_EQ(v.bytes[768 + 75], '1');
  EXPECT_EQ(v.bytes[768 + 79], 'W');
  EXPECT_EQ(str(v.slot(1).field(5, 6)), "DATA09");
  EXPECT_EQ(str(v.slot(0).field(24, 3)), "256");
  // The two sides of the boundary where the blank fill gives way to zeros.
  EXPECT_EQ(v.bytes[6655], ' ');
  EXPECT_EQ(v.bytes[6656], 0);
  EXPECT_EQ(v.bytes[9983], 0);
}

TEST(Labels, ExtentSizesAndFreeSpace) {
  Volume v;
  v.file(0, "MANU0001  ", "01001", "01026", "01101");
  EXPECT_EQ(v.slot(0).state(), SlotState::kFile);
  // Both ends belong to the extent: sectors 53 to 78 are 26, and 26 * 256 = 6656. The free space
  // below is 978432 / 1024, rounded down to 955.
  EXPECT_EQ(v.slot(0).extent_bytes(), 6656);
  EXPECT_EQ(free_kilobytes(v.image()), (985088 - 6656) / 1024);
  EXPECT_EQ(next_free_linear(v.image()), 79);
  // Fields that are no CCHSS, point backwards or past the disk never count
  // as space and never move the allocation.
  v.file(2, "BAD       ", "0X001", "01026", "9ABCD");
  v.file(3, "BACK      ", "02001", "01001", "01002");
  EXPECT_EQ(v.slot(2).extent_bytes(), 0);
  EXPECT_EQ(v.slot(3).extent_bytes(), 0);
  EXPECT_EQ(next_free_linear(v.image()), 79);
  // This extent runs to linear 5200, so it claims 5148 sectors or 1317888 bytes, more than the
  // disk has. The free space stops at 0 instead of going negative.
  v.file(4, "HUGE      ", "01001", "99126", "99126");
  EXPECT_EQ(free_kilobytes(v.image()), 0);
}

TEST(Labels, WholeDiskLabelNeedsItsExactForm) {
  Volume v;
  // A first file named DATA-01 is a file, not the whole-disk label.
  v.file(0, "DATA    01", "01001", "01010", "01011");
  EXPECT_EQ(v.slot(0).state(), SlotState::kFile);
  // Name and extent match the whole-disk label, but the end of data is one sector past the
  // beginning, which makes this a file.
  v.file(0, "DATA      ", "01001", "74126", "01002");
  EXPECT_EQ(v.slot(0).state(), SlotState::kFile);
  v.file(0, "DATA      ", "01001", "74126", "01001");
  EXPECT_EQ(v.slot(0).state(), SlotState::kWholeDisk);
  // Only slot 0 can hold it.
  v.file(5, "DATA      ", "01001", "74126", "01001");
  EXPECT_EQ(v.slot(5).state(), SlotState::kFile);
}

TEST(Labels, AttributesAndUpdateCount) {
  Volume v;
  v.file(2, "A         ", "01001", "01001", "01002");
  LabelSlot s = v.slot(2);
  EXPECT_EQ(s.update_count(), 0);  // blank digits
  // A character that is no digit counts as 0 in its place, so "1X" reads as 10.
  s.set_field(15, "1X");
  EXPECT_EQ(s.update_count(), 10);
  s.set_field(15, "07");
  EXPECT_EQ(s.update_count(), 7);
  for (int a = 0; a < 4; ++a) EXPECT_FALSE(s.attribute(a));
  s.set_attribute(0, true);
  s.set_attribute(3, true);
  EXPECT_EQ(str(s.field(17, 4)), "K  F");
  s.set_attribute(3, false);
  // Byte 20 is 17 + 3, the flag of attribute 3. Clearing writes A5h rather than a blank, and both
  // read as unset.
  EXPECT_EQ(s.bytes()[20], 0xA5);
  EXPECT_FALSE(s.attribute(3));
  EXPECT_TRUE(s.attribute(0));
}

// A stored name is 8 characters and a 2-character extension with no separator. Letters become
// upper case and a single extension character goes to the right: "AB-1" is stored as AB, seven
// blanks and 1.
TEST(Names, DisplayAndStoredForms) {
  const struct {
    const char* input;
    const char* stored;
    const char* display;
  } cases[] = {
      {"MANU0001-01", "MANU000101", "MANU0001-01"},
      {"manu0001.01", "MANU000101", "MANU0001-01"},
      {"AB-1", "AB       1", "AB- 1"},
      {"AB- 1", "AB       1", "AB- 1"},
      {"README", "README    ", "README"},
      {"\x88\xea\x97\x97-a", "\x88\xea\x97\x97     A", "\x88\xea\x97\x97- A"},
  };
  for (const auto& c : cases) {
    const auto n = sk_name_from_display(c.input);
    ASSERT_TRUE(n.has_value()) << c.input;
    EXPECT_EQ(std::string(n->data(), 10), c.stored) << c.input;
    EXPECT_EQ(display_name(*n), c.display) << c.input;
  }
  // Nothing at all, nothing before the extension, nine characters in the name, three in the
  // extension.
  for (const char* bad : {"", "-01", "NINECHARS", "AB-123"}) EXPECT_FALSE(sk_name_from_display(bad).has_value()) << bad;
}

TEST(Names, FindFileComparesStoredForms) {
  Volume v;
  v.file(3, "AB      1 ", "01001", "01001", "01002");  // one character left-aligned
  v.file(4, "MANU0001  ", "01002", "01002", "01003");
  // The name asked for has its 1 right-aligned and the label has it left-aligned; both must be
  // brought to one form to match.
  EXPECT_EQ(find_file(v.image(), *sk_name_from_display("AB-1")), 3);
  EXPECT_EQ(find_file(v.image(), *sk_name_from_display("MANU0001")), 4);
  EXPECT_EQ(find_file(v.image(), *sk_name_from_display("MANU0002")), -1);
  // A name in a slot that is not "HD" is no file.
  v.slot(4).set_field(0, "DD");
  EXPECT_EQ(find_file(v.image(), *sk_name_from_display("MANU0001")), -1);
}

TEST(VolumeNames, Rules) {
  for (const char* ok : {"A", "VOL001", "ZZZZZZ"}) EXPECT_TRUE(is_valid_volume_name(ok)) << ok;
  // Refused for being empty, starting with a digit, having seven characters, a hyphen, or lower
  // case.
  for (const char* bad : {"", "1ABC", "ABCDEFG", "AB-1", "ab"}) EXPECT_FALSE(is_valid_volume_name(bad)) << bad;
}
