#include "pc98/dos/editor_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EditorText, EveryShiftJisByteComesBack) {
  std::string all;
  for (int b = 0; b < 0x100; ++b) all += static_cast<char>(b);  // lone lead bytes among them
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      all += static_cast<char>(lead);
      all += static_cast<char>(trail);
    }
  }
  all += "\r\n\x82";  // a lead byte at the very end
  const std::string utf8 = pc98::editor_utf8_of_sjis(all);
  const auto back = pc98::editor_sjis_of_utf8(utf8);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, all);
}

TEST(EditorText, CharactersAreReadableAndMarksTravelAsPrivateUse) {
  // あ, the converter's class mark EBEA, ｱ, CR LF.
  EXPECT_EQ(pc98::editor_utf8_of_sjis("\x82\xA0\xEB\xEA\xB1\r\n"),
            "\xE3\x81\x82" "\xF3\xBE\xAF\xAA" "\xEF\xBD\xB1\r\n");
  // A character Shift-JIS has no code for, and bytes that are no UTF-8.
  EXPECT_FALSE(pc98::editor_sjis_of_utf8("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(pc98::editor_sjis_of_utf8("\xE3\x81"));
}

}  // namespace
