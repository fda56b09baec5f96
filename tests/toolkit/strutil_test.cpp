#include "toolkit/strutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string pad(const char* name, int kind) {
  char field[13];
  return name_pad(field, name, kind);
}
std::string unpad(const char* field, int kind) {
  char name[16];
  return name_unpad(name, field, kind);
}

TEST(NameFields, PadAndUnpad) {
  struct Case { const char* name; int kind; const char* field; };
  for (Case c : {Case{"TEXT-01", kNameKindSk, "TEXT    -01"}, Case{"README.TXT", kNameKindDos, "README  .TXT"},
                 Case{"AB", kNameKindDos, "AB          "}, Case{"MANU0001", kNameKindSk, "MANU0001   "},
                 Case{"A.C", kNameKindDos, "A       .C  "}}) {
    EXPECT_EQ(pad(c.name, c.kind), c.field) << c.name;
    EXPECT_EQ(unpad(c.field, c.kind), c.name) << c.field;
  }
}

TEST(NameFields, RightAlignedOneCharacterExtensionKeepsItsCharacter) {
  EXPECT_EQ(unpad("MANU0001- 1", kNameKindSk), "MANU0001-1");
  EXPECT_EQ(unpad("MANU0001-1 ", kNameKindSk), "MANU0001-1");
  EXPECT_EQ(unpad("MANU0001-  ", kNameKindSk), "MANU0001");
}

TEST(Upcase, TrailBytesOfTwoByteCharactersStay) {
  char s[] = "\x81\x61\x61\x62 z";
  EXPECT_EQ(std::string(str_upcase_sjis(s)), "\x81\x61\x41\x42 Z");
}

}  // namespace
