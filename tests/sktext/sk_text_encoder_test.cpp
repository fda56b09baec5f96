/*
 * Checks the encoder that turns Shift-JIS text into SK words closed by 0xFFFF, using the JIS-to-SK
 * side of a CodeTable. Small hand-made tables pin down single rules, such as line ends, marks,
 * TABs and the error reported for bad input. The larger sample table serves round trips through
 * the decoder in both directions: words to text and back, and text to words and back. Most tests
 * go through a helper that builds a new encoder for each text; the last one keeps a single encoder
 * while its table is loaded again.
 */
#include "sktext/sk_text_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codetable/sample_table.h"
#include "tests/sk2pc/sk_test_util.h"

namespace {

using Words = std::vector<uint16_t>;

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A caller that passes no error pointer sees a failure just as an empty result, since even an
// empty text gives one word, 0xFFFF.
Words encode(const CodeTable& table, const std::string& text, SkEncodeError* error = nullptr) {
  SkTextEncoder encoder(table);
  Words words;
  SkEncodeError e = encoder.encode(bytes(text), words);
  if (error) *error = e;
  return words;
}

const CodeTable& sample() {
  // Built on the first call and shared by the tests after that, so it is handed out as const.
  static const CodeTable kTable = [] {
    CodeTable t;
    auto image = build_sample_table();
    t.load_image(image);
    return t;
  }();
  return kTable;
}

// A small table: あ (JIS 2422) <-> SK 0255, "A" <-> 2341, い (2424) through
// gaiji 123, and the class A word 0111 and the class B word 0101 standing
// for う (2426) and え (2428), which the JIS-to-SK side sends elsewhere.
CodeTable small() {
  sktest::TableBuilder b;
  // The two directions are separate entries: sk() sets the character of an SK word, and put() at
  // jis_to_sk_offset sets the word for a character. A pair that should work both ways needs both.
  b.sk(0x0255, 0x2422).put(jis_to_sk_offset(0x2422), 0x0255);
  b.sk(0x2341, 0x0041).put(jis_to_sk_offset(0x41), 0x2341);
  // A JIS-to-SK entry of 0x8000 plus a number stands for a gaiji reference, here 0x807B for 123,
  // which the encoder writes as 0x300F and three digit words.
  b.gaiji(123, 0x2424).put(jis_to_sk_offset(0x2424), 0x8000 + 123);
  // Both 0x0111 and 0x0256 decode to the same character, but the way back names 0x0256. Only class
  // marks around the character can bring 0x0111 back.
  b.sk(0x0111, 0x2426).put(jis_to_sk_offset(0x2426), 0x0256).sk(0x0256, 0x2426);
  b.sk(0x0101, 0x2428).put(jis_to_sk_offset(0x2428), 0x0257).sk(0x0257, 0x2428);
  return b.build();
}

}  // namespace

TEST(SkTextEncoder, CharactersLineEndsAndMarks) {
  const CodeTable t = small();
  // Literals are split after a mark because a \x escape takes in every hexadecimal digit that
  // follows, so "\xE8" and "0123" must not touch. The text with a zero byte passes its length, or
  // the string would stop at that byte. In the class example the same character gives 0x0111
  // between EBEA and EF6D and 0x0256 right after them.
  struct Case {
    const char* what;
    std::string text;
    Words words;
  } cases[] = {
      {"character, line end, single byte", "\x82\xA0\r\nA", {0x0255, 0x1000, 0x2341, 0xFFFF}},
      {"lone LF and lone CR end lines too", "A\nA\rA", {0x2341, 0x1000, 0x2341, 0x1000, 0x2341, 0xFFFF}},
      {"gaiji reference with its number", "\x82\xA2", {0x300F, 0x2031, 0x2032, 0x2033, 0xFFFF}},
      {"unmapped-code mark and four hex digits",
       "\xEB\xE8"
       "0123\xEB\xE8"
       "3f7f",
       {0x0123, 0x3F7F, 0xFFFF}},
      {"digit marks",
       "\xEB\xD3"
       "1\xEB\xD3"
       "9\xEB\xD4"
       "1\xEB\xD4"
       "6\xEB\xD4"
       "9",
       {0x2311, 0x2319, 0x231B, 0x2301, 0x2304, 0xFFFF}},
      {"class marks bring the class's words back",
       "\xEB\xEA\x82\xA4\xEF\x6D\x82\xA4\xEB\xEB\x82\xA6\xEF\x6E",
       {0x0111, 0x0256, 0x0101, 0xFFFF}},
      {"the text ends at 0x1A",
       "A\x1A"
       "A",
       {0x2341, 0xFFFF}},
      {"the converter's zero bytes are dropped", std::string("A\0A", 3), {0x2341, 0x2341, 0xFFFF}},
      {"empty text", "", {0xFFFF}},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(t, c.text), c.words) << c.what;
}

TEST(SkTextEncoder, TabsBecomeBlanksToTheNextStopOfEight) {
  const CodeTable& t = sample();
  const Words a = encode(t, "A");
  const Words blank = encode(t, " ");
  // One word and the end word each: this proves that the table has both "A" and a blank before the
  // comparisons rely on them.
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(blank.size(), 2u);
  // The text as it would look with the TABs expanded by hand.
  const auto expanded = [&](const std::string& text) { return encode(t, text); };
  // The number of blanks is 8 minus the column modulo 8: three columns give 5, a column already on
  // a stop gives 8, and a two-byte character leaves 6. In the last case the second TAB starts at
  // column 10 and needs 6 to reach 16.
  struct Case {
    const char* what;
    std::string with_tabs, by_hand;
  } cases[] = {
      {"at the start of a line", "\tA", "        A"},
      {"after three columns", "AAA\tA", "AAA     A"},
      {"on a stop: a whole stop", "AAAAAAAA\tA", "AAAAAAAA        A"},
      {"two in a row", "A\t\tA", "A               A"},
      {"a two-byte character takes two columns", "\x82\xA0\tA", "\x82\xA0      A"},
      {"a new line starts at column 0", "AAAAA\r\n\tA", "AAAAA\r\n        A"},
      {"one after another keeps the count", "A\tAA\tA", "A       AA      A"},
  };
  for (const Case& c : cases) {
    SkEncodeError e;
    const Words words = encode(t, c.with_tabs, &e);
    // Needed beside the comparison, because two failed encodings would both be empty and compare
    // equal.
    EXPECT_FALSE(e) << c.what;
    EXPECT_EQ(words, expanded(c.by_hand)) << c.what;
  }
  // A table without a blank cannot stand in for a TAB: the TAB is named.
  SkEncodeError e;
  // The "A" before the TAB can be encoded, yet no words come back. The error carries 0x09 from the
  // text, not the blank that was looked up for it.
  EXPECT_TRUE(encode(small(), "A\tA", &e).empty());
  EXPECT_EQ(e.kind, SkEncodeError::kUnmapped);
  EXPECT_EQ(e.code, 0x09);
}

TEST(SkTextEncoder, BadInputIsRefusedWithItsLine) {
  const CodeTable t = small();
  // Lines count from 1. The code is the offending byte, or two bytes with the lead byte high, as
  // in 0x8220; for a bad mark it is the mark itself, not the digit that failed.
  struct Case {
    const char* what;
    std::string text;
    SkEncodeError::Kind kind;
    int line;
    uint16_t code;
  } cases[] = {
      {"lone lead byte at the end", "A\r\n\x82", SkEncodeError::kNotShiftJis, 2, 0x82},
      {"lead byte with a bad trail", "\x82\x20", SkEncodeError::kNotShiftJis, 1, 0x8220},
      {"byte outside Shift-JIS", "A\r\nA\r\n\x80", SkEncodeError::kNotShiftJis, 3, 0x80},
      {"byte FD", "\xFD", SkEncodeError::kNotShiftJis, 1, 0xFD},
      {"character without an SK code", "AB", SkEncodeError::kUnmapped, 1, 'B'},
      {"two-byte character without an SK code", "A\r\n\x82\xA9", SkEncodeError::kUnmapped, 2, 0x82A9},
      {"control byte without an SK code", "\x07", SkEncodeError::kUnmapped, 1, 0x07},
      {"hex mark cut short",
       "\xEB\xE8"
       "01",
       SkEncodeError::kBadMark, 1, 0xEBE8},
      {"hex mark with a non-digit",
       "\xEB\xE8"
       "01G3",
       SkEncodeError::kBadMark, 1, 0xEBE8},
      {"digit mark without its digit",
       "\xEB\xD3"
       "0",
       SkEncodeError::kBadMark, 1, 0xEBD3},
  };
  for (const Case& c : cases) {
    SkEncodeError e;
    // No partial result is left, even where good characters or whole lines come before the error.
    EXPECT_TRUE(encode(t, c.text, &e).empty()) << c.what;
    EXPECT_EQ(e.kind, c.kind) << c.what;
    EXPECT_EQ(e.line, c.line) << c.what;
    EXPECT_EQ(e.code, c.code) << c.what;
  }
}

// SK streams of words that all have a text form come back word for word
// after decoding and encoding again.
TEST(SkTextEncoder, SkStreamsRoundTrip) {
  const CodeTable& t = sample();
  std::mt19937 rng(8);
  std::vector<uint16_t> pool;
  // Runs over rows 0x01 to 0x3F with low bytes up to 0x7F. Words without a character belong in the
  // pool too, as their hexadecimal form brings them back.
  for (unsigned w = 0x0100; w < 0x4000; ++w) {
    if ((w & 0xFF) > 0x7F) continue;
    // Words the decoder skips, ends the text at, or reads as a reference.
    if (w == 0x2000 || w == 0x302E || w == 0x3000 || w == 0x2010 || w == 0x300F) continue;
    pool.push_back(static_cast<uint16_t>(w));
  }
  for (uint16_t w : {uint16_t{0x4123}, uint16_t{0x7F7F}, uint16_t{0x0080}})
    pool.push_back(w);  // outside the SK rows: hex
  for (int round = 0; round < 50; ++round) {
    Words words;
    const int n = 1 + static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) words.push_back(rng() % 10 == 0 ? 0x1000 : pool[rng() % pool.size()]);
    // A gaiji reference the table resolves, now and then.
    if (round % 3 == 0) words.insert(words.begin() + n / 2, {0x300F, 0x2031, 0x2030, 0x2031});
    // The encoder ends its words with 0xFFFF, so the stream needs the same end word for the two to
    // be equal.
    words.push_back(0xFFFF);
    std::vector<uint8_t> text = sktest::decode(words, t);
    // Checked before the byte is removed, so that pop_back takes the end code and not a byte of
    // the text.
    ASSERT_EQ(text.back(), 0x1A);
    text.pop_back();
    SkTextEncoder encoder(t);
    Words back;
    ASSERT_FALSE(encoder.encode(text, back)) << "round " << round;
    EXPECT_EQ(back, words) << "round " << round;
  }
}

// A text of characters in the table comes back byte for byte.
TEST(SkTextEncoder, TextsRoundTrip) {
  const CodeTable& t = sample();
  std::vector<std::string> chars;
  for (unsigned b = 0x20; b <= 0xDD; ++b)
    if (b <= 0x7E || b >= 0xA1) chars.emplace_back(1, static_cast<char>(b));
  for (unsigned j1 = 0x21; j1 <= 0x74; ++j1)
    for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
      const auto jis = static_cast<uint16_t>(j1 << 8 | j2);
      // An entry of 0 means that the character has no SK word; encoding it would be refused.
      if (t.entry(jis_to_sk_offset(jis)) == 0) continue;
      const uint16_t s = pc98::sjis::from_jis(jis);
      chars.push_back(std::string{static_cast<char>(s >> 8), static_cast<char>(s & 0xFF)});
    }
  // Guards against a nearly empty table, with which the round trips would prove little.
  ASSERT_GT(chars.size(), 6000u);
  std::mt19937 rng(4);
  for (int round = 0; round < 20; ++round) {
    std::string text;
    for (int line = 0; line < 30; ++line) {
      const int width = static_cast<int>(rng() % (line == 7 ? 3000 : 60));  // one very long line
      for (int i = 0; i < width; ++i) text += chars[rng() % chars.size()];
      text += "\r\n";
    }
    Words words;
    SkTextEncoder encoder(t);
    ASSERT_FALSE(encoder.encode(bytes(text), words));
    // The limit is far above the longest text possible here: 29 lines of 59 characters and one of
    // 2999 make 4710 characters, at most 9480 bytes with the line ends.
    std::vector<uint8_t> back = sktest::decode(words, t, false, true, 10'000'000);
    EXPECT_EQ(back, bytes(text + "\x1A")) << "round " << round;
  }
}

TEST(SkTextEncoder, OneEncoderFollowsATableLoadedAgain) {
  auto image = build_sample_table();
  CodeTable t;
  ASSERT_TRUE(t.load_image(image));
  SkTextEncoder encoder(t);
  Words before, after;
  ASSERT_FALSE(encoder.encode(bytes("\x82\xA0"), before));  // あ
  // The character must not have the new word already, or the last check would pass without the
  // reload being noticed.
  ASSERT_NE(before.front(), 0x0255);
  const size_t at = jis_to_sk_offset(0x2422);
  // Entries are stored high byte first, so these two bytes make 0x0255.
  image[at] = 0x02;
  image[at + 1] = 0x55;
  ASSERT_TRUE(t.load_image(image));
  ASSERT_FALSE(encoder.encode(bytes("\x82\xA0"), after));
  EXPECT_EQ(after, (Words{0x0255, 0xFFFF}));
}
