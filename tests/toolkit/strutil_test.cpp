/*
 * Checks the conversion between file names and blank-padded fields, the upper-casing of Shift-JIS
 * text and the reading of whole files. The name and text tests need no machine; the file test maps
 * drive A: to a temporary directory before it boots one.
 */
#include "toolkit/strutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc98/core/machine.h"
#include "tests/support/fixture.h"

namespace {

std::string pad(const char* name, int kind) {
  // Room for the longest field, 8 + 1 + 3 characters, and its terminating zero.
  char field[13];
  return name_pad(field, name, kind);
}
std::string unpad(const char* field, int kind) {
  char name[16];
  return name_unpad(name, field, kind);
}

TEST(NameFields, PadAndUnpad) {
  struct Case {
    const char* name;
    int kind;
    const char* field;
  };
  // The base is padded to 8. A DOS field is 12 long with the dot in ninth place, an SK field 11
  // with the dash there.
  for (Case c : {Case{"TEXT-01", kNameKindSk, "TEXT    -01"}, Case{"README.TXT", kNameKindDos, "README  .TXT"},
                 Case{"AB", kNameKindDos, "AB          "}, Case{"MANU0001", kNameKindSk, "MANU0001   "},
                 Case{"A.C", kNameKindDos, "A       .C  "}}) {
    EXPECT_EQ(pad(c.name, c.kind), c.field) << c.name;
    EXPECT_EQ(unpad(c.field, c.kind), c.name) << c.field;
  }
}

TEST(NameFields, RightAlignedOneCharacterExtensionKeepsItsCharacter) {
  // The blank may stand on either side of the character; a dash with only blanks behind it is
  // dropped.
  EXPECT_EQ(unpad("MANU0001- 1", kNameKindSk), "MANU0001-1");
  EXPECT_EQ(unpad("MANU0001-1 ", kNameKindSk), "MANU0001-1");
  EXPECT_EQ(unpad("MANU0001-  ", kNameKindSk), "MANU0001");
}

TEST(Upcase, TrailBytesOfTwoByteCharactersStay) {
  // The first 61h is the trail byte of 8161h and must stay; the second is a plain letter a.
  char s[] = "\x81\x61\x61\x62 z";
  EXPECT_EQ(std::string(str_upcase_sjis(s)), "\x81\x61\x41\x42 Z");
}

TEST(WholeFile, ReadsPastOneBlockAndFailsOnAMissingFile) {
  const test::TempDir dir("strutil");
  ASSERT_TRUE(test::use_drives("A=" + dir.path().string()));
  pc98::boot_for_test();
  std::vector<uint8_t> bytes(10000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31);
  test::write_bytes(dir.path() / "BIG.DAT", bytes);
  test::write_bytes(dir.path() / "EMPTY.DAT", {});
  // Filled beforehand, to show that reading replaces the contents and does not append.
  std::vector<uint8_t> read{1, 2};
  EXPECT_EQ(file_read_whole("A:\\BIG.DAT", &read), 1);
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(file_read_whole("A:\\EMPTY.DAT", &read), 1);
  // An empty file is a success with no bytes, unlike the missing file, which returns 0.
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(file_read_whole("A:\\NONE.DAT", &read), 0);
}

}  // namespace
