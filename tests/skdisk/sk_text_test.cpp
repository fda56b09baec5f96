// The lossless UTF-8 form of Shift-JIS texts.
#include <gtest/gtest.h>

#include <string>

#include "skdisk/sk_text.h"

namespace {

using skdisk::SjisToUtf8;
using skdisk::Utf8ToSjis;

TEST(SkText, CharactersAndEscapes) {
  struct Case {
    const char* sjis;
    const char* utf8;
  };
  const Case cases[] = {
      {"ABC\r\n\t\\~", "ABC\r\n\t\\~"},
      {"\x93\xFA\x96\x7B\x8C\xEA", "日本語"},
      {"\xB1\xB2\xDF", "ｱｲﾟ"},
      // The converter's class and unmapped-code marks have no character.
      {"\xEB\xEA" "A\xEF\x6D", "\xF3\xBE\xAF\xAA" "A\xF3\xBE\xBD\xAD"},
      {"\xEB\xE8" "3F7F", "\xF3\xBE\xAF\xA8" "3F7F"},
      // Bytes that are no character: 80h, A0h, FDh, a lead byte at the end
      // or before a byte that cannot trail.
      {"\x80\xA0\xFD", "\xF3\xB0\x82\x80\xF3\xB0\x82\xA0\xF3\xB0\x83\xBD"},
      {"A\x82", "A\xF3\xB0\x82\x82"},
      {"\x82\x0D", "\xF3\xB0\x82\x82\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SjisToUtf8(c.sjis), c.utf8) << c.sjis;
    std::string error;
    const auto back = Utf8ToSjis(c.utf8, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, c.sjis);
  }
}

TEST(SkText, EveryByteAndPairComesBack) {
  std::string all;
  for (int b = 0; b < 0x100; ++b) {
    all.push_back(static_cast<char>(b));
    all.push_back(' ');  // a lead byte must not take the next byte as its trail
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      all.push_back(static_cast<char>(lead));
      all.push_back(static_cast<char>(trail));
    }
  }
  std::string error;
  const auto back = Utf8ToSjis(SjisToUtf8(all), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, all);
}

TEST(SkText, RefusesWhatShiftJisCannotHold) {
  std::string error;
  EXPECT_FALSE(Utf8ToSjis("ok \U0001F600", &error));
  EXPECT_NE(error.find("U+1F600 at byte 3"), std::string::npos) << error;
  EXPECT_FALSE(Utf8ToSjis("ab\xFF", &error));
  EXPECT_NE(error.find("byte 2"), std::string::npos) << error;
}

}  // namespace
