// What the screen shows for JIS cells, and how wide terminals draw it.
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cstdlib>
#include <string>

#include "pc98/text/charset.h"
#include "pc98/text/sjis.h"

namespace {

// The bytes iconv makes of in, or "-" when it refuses.
std::string by_iconv(iconv_t cd, const std::string& in) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::array<char, 16> buffer{};
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = buffer.data();
  size_t dst_left = buffer.size();
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) ||
      iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1))
    return "-";
  return std::string(buffer.data(), buffer.size() - dst_left);
}

// The tables made at build time say what the host's iconv says, both ways,
// for every pair and every character of the Basic Multilingual Plane.
TEST(Charset, Cp932TablesAgreeWithIconv) {
  iconv_t to_utf8 = iconv_open("UTF-8", "CP932");
  iconv_t to_sjis = iconv_open("CP932", "UTF-32LE");
  ASSERT_NE(to_utf8, reinterpret_cast<iconv_t>(-1));
  ASSERT_NE(to_sjis, reinterpret_cast<iconv_t>(-1));
  int differ = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!pc98::sjis::is_lead(static_cast<uint8_t>(lead)) || !pc98::sjis::is_trail(static_cast<uint8_t>(trail)))
        continue;
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      if (pc98::sjis_to_utf8_strict(pair).value_or("-") != by_iconv(to_utf8, pair) && ++differ < 10)
        ADD_FAILURE() << std::hex << lead << trail;
    }
  }
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    const std::string in{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8), 0, 0};
    const std::string want = by_iconv(to_sjis, in);
    const std::string got = pc98::sjis_of(c);
    if ((got.empty() ? std::string("-") : got) != want && ++differ < 10)
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c);
  }
  EXPECT_EQ(differ, 0);
  iconv_close(to_utf8);
  iconv_close(to_sjis);
}

TEST(Charset, JisCellsThroughCp932) {
  struct Case {
    uint8_t j1, j2;
    char32_t c;
  } cases[] = {
      {0x21, 0x21, U'　'}, {0x30, 0x21, U'亜'}, {0x24, 0x22, U'あ'}, {0x2D, 0x21, U'①'},  // NEC row 13
      {0x21, 0x41, U'～'}, {0x29, 0x41, U'A'},  {0x2A, 0x31, U'ｱ'},  {0x22, 0x2F, 0},     // unassigned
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
