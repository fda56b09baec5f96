// What the screen shows for JIS cells, and how wide terminals draw it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pc98/text/charset.h"

namespace {

TEST(Charset, JisCellsThroughCp932) {
  struct Case {
    uint8_t j1, j2;
    char32_t c;
  } cases[] = {
      {0x21, 0x21, U'　'}, {0x30, 0x21, U'亜'}, {0x24, 0x22, U'あ'}, {0x2D, 0x21, U'①'},  // NEC row 13
      {0x21, 0x41, U'～'}, {0x29, 0x41, U'A'},  {0x2A, 0x31, U'ｱ'}, {0x22, 0x2F, 0},      // unassigned
      {0x93, 0x21, U'ⅰ'},  // IBM extension (Shift-JIS FA40)
  };
  for (const Case& c : cases) EXPECT_EQ(pc98::jis_char(c.j1, c.j2), c.c) << std::hex << int(c.j1) << int(c.j2);
}

TEST(Charset, WidthsAsTerminalsShowThem) {
  EXPECT_TRUE(pc98::is_wide(U'漢'));
  EXPECT_TRUE(pc98::is_wide(U'あ'));
  EXPECT_TRUE(pc98::is_wide(U'Ａ'));
  EXPECT_FALSE(pc98::is_wide(U'ｱ'));
  EXPECT_FALSE(pc98::is_wide(U'─'));  // ambiguous: narrow
  EXPECT_FALSE(pc98::is_wide(U'α'));
}

// The screen is still drawn from an exit handler registered before the
// character tables were first used, so the tables outlive static destructors.
TEST(CharsetDeathTest, TablesStillReadableInAnEarlierExitHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no tables yet
  EXPECT_EXIT(
      {
        std::atexit([] { std::_Exit(pc98::jis_char(0x30, 0x21) == U'亜' ? 0 : 1); });
        (void)pc98::jis_char(0x24, 0x22);
        std::exit(2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
