// Names typed for a new directory or a rename: nothing that leaves the
// directory they are meant for.
#include "tx5/shell/dos_side.h"

#include <gtest/gtest.h>

namespace {

TEST(PlainName, OnlyNamesInsideTheDirectory) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {
      {"NEW.TXT", true}, {"表", true},  // trail byte 5Ch is no backslash
      {"ソ\\", false},   {"", false},    {".", false},    {"..", false},  {"...", true}, {"A\\B", false},
      {"A/B", false},    {"C:X", false}, {"A\tB", false}, {"\x95", true},  // a lone lead byte at the end stays one byte
  };
  for (const Case& c : cases) EXPECT_EQ(is_plain_name(c.name), c.plain) << c.name;
}

}  // namespace
