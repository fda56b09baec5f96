// Shift-JIS byte rules and the Shift-JIS <-> UTF-8 conversions.
#include "pc98/text/sjis.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pc98/text/charset.h"

namespace {

namespace sjis = pc98::sjis;

std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(SjisBytes, LeadAndTrailRanges) {
  struct Case {
    int b;
    bool lead, trail;
  };
  for (Case c : {Case{0x3F, false, false}, Case{0x40, false, true}, Case{0x7E, false, true}, Case{0x7F, false, false},
                 Case{0x80, false, true}, Case{0x81, true, true}, Case{0x9F, true, true}, Case{0xA0, false, true},
                 Case{0xA1, false, true}, Case{0xDF, false, true}, Case{0xE0, true, true}, Case{0xFC, true, true},
                 Case{0xFD, false, false}, Case{0xFF, false, false}}) {
    EXPECT_EQ(sjis::is_lead(static_cast<uint8_t>(c.b)), c.lead) << std::hex << c.b;
    EXPECT_EQ(sjis::is_trail(static_cast<uint8_t>(c.b)), c.trail) << std::hex << c.b;
  }
  EXPECT_TRUE(sjis::is_half_width_kana(0xA1));
  EXPECT_FALSE(sjis::is_half_width_kana(0xA0));
  EXPECT_FALSE(sjis::is_half_width_kana(0xE0));
}

TEST(SjisBytes, JisBothWays) {
  // Odd and even rows, the trail byte's step over 7Fh, both lead blocks and
  // the IBM extension rows.
  struct Case {
    uint16_t jis, sjis;
  };
  for (Case c :
       {Case{0x2121, 0x8140}, Case{0x2422, 0x82A0}, Case{0x215F, 0x817E}, Case{0x2160, 0x8180}, Case{0x217E, 0x819E},
        Case{0x2221, 0x819F}, Case{0x227E, 0x81FC}, Case{0x2421, 0x829F}, Case{0x2521, 0x8340}, Case{0x3021, 0x889F},
        Case{0x5E7E, 0x9FFC}, Case{0x5F21, 0xE040}, Case{0x7426, 0xEAA4}, Case{0x7E7E, 0xEFFC}, Case{0x9321, 0xFA40}}) {
    EXPECT_EQ(sjis::from_jis(c.jis), c.sjis) << std::hex << c.jis;
    EXPECT_EQ(sjis::to_jis(c.sjis), c.jis) << std::hex << c.sjis;
  }
  // Every pair comes back as itself.
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!sjis::is_lead(static_cast<uint8_t>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!sjis::is_trail(static_cast<uint8_t>(trail))) continue;
      const auto code = static_cast<uint16_t>(lead << 8 | trail);
      ASSERT_EQ(sjis::from_jis(sjis::to_jis(code)), code) << std::hex << code;
    }
  }
}

TEST(SjisBytes, UpcaseLeavesSecondBytesAlone) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {Case{"\x81\x61\x61\x62", "\x81\x61\x41\x42"}, Case{"a\xFC\x61z", "A\xFC\x61Z"},
                        Case{"\xFD\x61", "\xFD\x41"},  // FDh opens no pair
                        Case{"\xB1q", "\xB1Q"}, Case{"x\x82", "X\x82"}}) {
    std::string s = c.in;
    sjis::upcase_ascii(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(SjisBytes, FitKeepsPairsWhole) {
  struct Case {
    std::string s;
    size_t limit, fit;
  };
  for (const Case& c :
       {Case{"ABCDEFGHI", 8, 8}, Case{"ABCDEFG\x82\xA0", 8, 7}, Case{"ABCDEF\x82\xA0", 8, 8}, Case{"AB\x82", 8, 3},
        Case{"\x82\xA0", 1, 0}, Case{"\x82\xA0", 0, 0}, Case{"", 3, 0}, Case{"A\xB1\xB2", 2, 2}}) {
    EXPECT_EQ(sjis::fit(c.s, c.limit), c.fit) << c.s << " " << c.limit;
  }
}

TEST(SjisText, LossyAndStrict) {
  struct Case {
    std::string utf8, sjis;
    bool exact;  // the strict conversions take it both ways
  };
  const Case cases[] = {
      {u8s(u8"漢字ｶﾅA\\~"),
       "\x8a\xbf\x8e\x9a\xb6\xc5"
       "A\\~",
       true},
      {u8s(u8"①ⅰ"), "\x87\x40\xFA\x40", true},  // NEC row 13, IBM extension
      {u8s(u8"a\u20acb"), "a?b", false},        // the euro sign has no code
      {"\xff\xfe.txt", "??.txt", false},        // no UTF-8 at all
      {"\xC1\x81"
       "A",
       "??A", false},                  // overlong 'A'
      {"\xED\xA0\x80", "???", false},  // a surrogate
      {"x\xE3\x81", "x??", false},     // cut short at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc98::utf8_to_sjis(c.utf8), c.sjis) << c.utf8;
    EXPECT_EQ(pc98::utf8_to_sjis_strict(c.utf8).has_value(), c.exact) << c.utf8;
    if (!c.exact) continue;
    EXPECT_EQ(*pc98::utf8_to_sjis_strict(c.utf8), c.sjis);
    EXPECT_EQ(pc98::sjis_to_utf8(c.sjis), c.utf8);
    EXPECT_EQ(pc98::sjis_to_utf8_strict(c.sjis), c.utf8);
  }
  EXPECT_EQ(pc98::utf8_to_sjis(u8s(u8"a\u20ac"), '_'), "a_");
  // Shift-JIS that is no CP932: a lead byte cut short, an unassigned pair,
  // a byte outside the set.
  for (const char* bad : {"a\x81", "\x85\x40", "\x80", "\xA0", "\xFD"}) {
    EXPECT_FALSE(pc98::sjis_to_utf8_strict(bad)) << bad;
  }
  EXPECT_EQ(pc98::sjis_to_utf8("a\x81"), "a?");
  EXPECT_EQ(pc98::sjis_to_utf8("\x85\x40"
                               "b\xFD"),
            "?b?");
  EXPECT_TRUE(pc98::sjis_of(0x1F600).empty());
}

TEST(SjisText, LosslessCharactersAndEscapes) {
  struct Case {
    std::string sjis, utf8;
  };
  const Case cases[] = {
      {"ABC\r\n\t\\~", "ABC\r\n\t\\~"},
      {"\x93\xFA\x96\x7B\x8C\xEA", u8s(u8"日本語")},
      {"\xB1\xB2\xDF", u8s(u8"ｱｲﾟ")},
      // The converter's class and unmapped-code marks have no character.
      {"\xEB\xEA"
       "A\xEF\x6D",
       "\xF3\xBE\xAF\xAA"
       "A\xF3\xBE\xBD\xAD"},
      // A user-defined code (an external character) travels by its code.
      {"\xF0\x40", "\xF3\xBF\x81\x80"},
      // Bytes that are no character: 80h, A0h, FDh, a lead byte at the end
      // or before a byte that cannot trail.
      {"\x80\xA0\xFD", "\xF3\xB0\x82\x80\xF3\xB0\x82\xA0\xF3\xB0\x83\xBD"},
      {"A\x82", "A\xF3\xB0\x82\x82"},
      {"\x82\x0D", "\xF3\xB0\x82\x82\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc98::sjis_to_utf8_lossless(c.sjis), c.utf8) << c.sjis;
    std::string error;
    const auto back = pc98::utf8_to_sjis_lossless(c.utf8, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, c.sjis);
  }
}

TEST(SjisText, LosslessEveryByteAndPairComesBack) {
  std::string all;
  for (int b = 0; b < 0x100; ++b) {
    all.push_back(static_cast<char>(b));
    all.push_back(' ');  // a lead byte must not take the next byte as its trail
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!sjis::is_lead(static_cast<uint8_t>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      all.push_back(static_cast<char>(lead));
      all.push_back(static_cast<char>(trail));
    }
  }
  all += "\r\n\x82";  // a lead byte at the very end
  // From several threads at once, as extract converts.
  std::vector<std::string> utf8(4);
  std::vector<std::thread> threads;
  for (auto& u : utf8) threads.emplace_back([&u, &all] { u = pc98::sjis_to_utf8_lossless(all); });
  for (auto& t : threads) t.join();
  for (const auto& u : utf8) EXPECT_EQ(u, utf8[0]);
  std::string error;
  const auto back = pc98::utf8_to_sjis_lossless(utf8[0], &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, all);
}

TEST(SjisText, LosslessInAStyleOfLineEndsAndForms) {
  const pc98::Utf8Style jis_lf{pc98::UnicodeForms::kJis, true};
  for (const pc98::DualForm& d : pc98::kDualForms) {
    const std::string sjis = {'A', static_cast<char>(d.sjis >> 8), static_cast<char>(d.sjis & 0xFF), '\r', '\n'};
    std::string cp932 = "A", jis = "A";
    pc98::append_utf8(cp932, d.cp932);
    pc98::append_utf8(jis, d.jis);
    EXPECT_EQ(pc98::sjis_to_utf8_lossless(sjis), cp932 + "\r\n") << std::hex << d.sjis;
    EXPECT_EQ(pc98::sjis_to_utf8_lossless(sjis, pc98::Utf8Style{}), cp932 + "\r\n") << std::hex << d.sjis;
    EXPECT_EQ(pc98::sjis_to_utf8_lossless(sjis, jis_lf), jis + "\n") << std::hex << d.sjis;
    // Either form reads back as the one code.
    for (const std::string& utf8 : {cp932, jis}) EXPECT_EQ(pc98::utf8_to_sjis_lossless(utf8), sjis.substr(0, 3));
  }
  // Only CR LF becomes LF; a lone CR, a lone LF and escapes stay as they are.
  EXPECT_EQ(pc98::sjis_to_utf8_lossless("\r\r\n\n\x82\r\n\xEB\xEA\x81\x60", jis_lf),
            "\r\n\n\xF3\xB0\x82\x82\n\xF3\xBE\xAF\xAA" + u8s(u8"〜"));
}

TEST(SjisText, LosslessWayBackSaysWhereItStopped) {
  pc98::Utf8Stop stop;
  EXPECT_FALSE(pc98::utf8_to_sjis_lossless(u8s(u8"あ\U0001F600"), nullptr, &stop));
  EXPECT_EQ(stop.offset, 3u);
  EXPECT_EQ(stop.c, U'\U0001F600');
  EXPECT_FALSE(pc98::utf8_to_sjis_lossless("a\xC0\xAF", nullptr, &stop));
  EXPECT_EQ(stop.offset, 1u);
  EXPECT_EQ(stop.c, 0u);
  // The character behind a Shift-JIS offset: each byte of a pair, and an
  // escape that stands for one byte.
  const std::string utf8 = u8s(u8"aあ") + "\xF3\xB0\x82\x82" + "b";
  for (auto [sjis_offset, utf8_offset] : {std::pair<size_t, size_t>{0, 0}, {1, 1}, {2, 1}, {3, 4}, {4, 8}, {9, 9}})
    EXPECT_EQ(pc98::utf8_offset_of(utf8, sjis_offset), utf8_offset) << sjis_offset;
}

TEST(SjisText, LosslessRefusesWhatShiftJisCannotHold) {
  std::string error;
  EXPECT_FALSE(pc98::utf8_to_sjis_lossless(u8s(u8"ok \U0001F600"), &error));
  EXPECT_NE(error.find("U+1F600 at byte 3"), std::string::npos) << error;
  struct Case {
    const char* utf8;
    const char* where;
  };
  for (Case c : {Case{"ab\xFF", "byte 2"}, Case{"\xE3\x81", "byte 0"}, Case{"a\xC0\xAF", "byte 1"}}) {
    EXPECT_FALSE(pc98::utf8_to_sjis_lossless(c.utf8, &error)) << c.utf8;
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
  }
  EXPECT_FALSE(pc98::utf8_to_sjis_lossless("\xEF\xBF\xBD"));  // U+FFFD itself has no code
}

}  // namespace
