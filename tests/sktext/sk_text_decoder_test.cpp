/*
 * Checks the decoder that turns 16-bit SK words, high byte first, into Shift-JIS text closed by
 * 0x1A. A byte source feeds an SkWordSource, the decoder takes words from it and looks them up in
 * a CodeTable, and the result is compared with bytes spelled out by Out. The decoder carries state
 * between words (an open class, a pending drop of 0x2068, the end), so the tests depend on the
 * order of words and call reset() before reading. The direct path for plain characters and the
 * general path must give the same bytes, first on the worked examples and then on random streams.
 */
#include "sktext/sk_text_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "sktext/sk_convert.h"

#include "tests/sk2pc/sk_test_util.h"

using sktest::decode;
using sktest::Out;
using sktest::TableBuilder;

namespace {

// JIS codes of the characters given to SK words 0x3000, 0x2010 and 0x300F and to gaiji 123.
constexpr uint16_t kChar3000 = 0x2123, kChar2010 = 0x2124, kChar300F = 0x2177, kGaiji123 = 0x3021;

// The table of the worked examples: digits 0x2030-0x2039 are "0"-"9".
CodeTable example_table(bool digits_mapped = true) {
  // Each sk(word, code) call gives an SK word its character: a JIS code, or a single byte when the
  // high byte is 0, as in 0x2341 to 0x0041, "A".
  TableBuilder t;
  t.sk(0x2422, 0x2422).sk(0x3000, kChar3000).sk(0x2010, kChar2010).sk(0x300F, kChar300F);
  t.sk(0x0111, 0x2421).sk(0x0112, 0x2423).sk(0x0201, 0x2424).sk(0x0B61, 0x2426);  // class A, A, B, C
  t.sk(0x2341, 0x0041).sk(0x3F04, 0x2425).sk(0x2068, 0x0068);
  // Without these entries the digit words still count as digits of a gaiji reference, but come out
  // in hexadecimal when the reference is rejected.
  if (digits_mapped)
    for (uint16_t d = 0; d < 10; ++d) t.sk(static_cast<uint16_t>(0x2030 + d), static_cast<uint16_t>(0x30 + d));
  // An entry with the top bit set names another SK word instead of a character. Gaiji 200 holds
  // 0x8112, so it is decoded as word 0x0112 with its class marks, and gaiji 201 holds 0xA341, so
  // it gives the "A" of 0x2341.
  t.gaiji(123, kGaiji123).gaiji(100, kGaiji123).gaiji(200, 0x8000 | 0x0112).gaiji(201, 0x8000 | 0x2341);
  return t.build();
}

struct Case {
  const char* name;
  std::vector<uint16_t> words;
  std::vector<uint8_t> expected;
};

// Twelve 0xFFFF words announce a key word, while eleven followed by another word end the text, so
// the examples need exact counts.
std::vector<uint16_t> ffff(int n) { return std::vector<uint16_t>(static_cast<size_t>(n), 0xFFFF); }
std::vector<uint16_t> cat(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SkTextDecoder, WorkedExamples) {
  const CodeTable table = example_table();
  const uint16_t c_a1 = 0x2421, c_a2 = 0x2423, c_b = 0x2424;
  // Class marks open on the first word of a class and close when a word outside it is written:
  // 0x0111, 0x0112, 0x0201 give EBEA, two characters, EF6D, then EBEB for class B. The end of the
  // text writes no close mark. A gaiji reference takes three or four digits. A key such as 0x3411
  // expands to several characters and drops the next 0x2068, even after other words, so of two
  // later ones the second is written as "h".
  const Case cases[] = {
      {"line end and 0x3000",
       {0x2422, 0x1000, 0x3000, 0x2341},
       Out().j(0x2422).b(0x0D).b(0x0A).j(kChar3000).b(0x1A).bytes},
      {"0x2010 ends the text", {0x2010, 0x2341}, Out().j(kChar2010).b(0x1A).bytes},
      {"unmapped word", {0x0123, 0x0000}, Out().w(0xEBE8).s("0123").b(0x1A).bytes},
      {"hex digits A-F", {0xABCD}, Out().w(0xEBE8).s("ABCD").b(0x1A).bytes},
      {"classes A, A, B, plain",
       {0x0111, 0x0112, 0x0201, 0x2341},
       Out().w(0xEBEA).j(c_a1).j(c_a2).w(0xEF6D).w(0xEBEB).j(c_b).w(0xEF6E).s("A").b(0x1A).bytes},
      {"class A to class C",
       {0x0111, 0x0B61, 0xFFFF},
       Out().w(0xEBEA).j(c_a1).w(0xEF6D).w(0xEBE9).j(0x2426).b(0x1A).bytes},
      {"line end closes a class", {0x0111, 0x1000}, Out().w(0xEBEA).j(c_a1).w(0xEF6D).b(0x0D).b(0x0A).b(0x1A).bytes},
      {"skipped words keep a class open",
       {0x0111, 0x2000, 0x302E, 0x0112},
       Out().w(0xEBEA).j(c_a1).j(c_a2).b(0x1A).bytes},
      {"gaiji 123", {0x300F, 0x2031, 0x2032, 0x2033, 0x2341}, Out().j(kGaiji123).s("A").b(0x1A).bytes},
      {"gaiji 0100", {0x300F, 0x2030, 0x2031, 0x2030, 0x2030, 0x2341}, Out().j(kGaiji123).s("A").b(0x1A).bytes},
      {"gaiji at the end of the data", {0x300F, 0x2031, 0x2032, 0x2033}, Out().j(kGaiji123).b(0x1A).bytes},
      {"gaiji two digits rejected", {0x300F, 0x2035, 0x2030, 0x2341}, Out().j(kChar300F).s("50A").b(0x1A).bytes},
      {"gaiji 099 rejected", {0x300F, 0x2030, 0x2039, 0x2039, 0x2341}, Out().j(kChar300F).s("099A").b(0x1A).bytes},
      {"gaiji without entry rejected",
       {0x300F, 0x2034, 0x2035, 0x2036, 0x2341},
       Out().j(kChar300F).s("456A").b(0x1A).bytes},
      {"gaiji five digits rejected",
       {0x300F, 0x2031, 0x2032, 0x2033, 0x2034, 0x2035, 0x2341},
       Out().j(kChar300F).s("12345A").b(0x1A).bytes},
      {"gaiji five digits, next word a digit",
       {0x300F, 0x2031, 0x2032, 0x2033, 0x2034, 0x2035, 0x2036},
       Out().j(kChar300F).s("123456").b(0x1A).bytes},
      {"gaiji naming a class word",
       {0x300F, 0x2032, 0x2030, 0x2030, 0x2341},
       Out().w(0xEBEA).j(c_a2).w(0xEF6D).s("A").b(0x1A).bytes},
      {"gaiji naming a plain word", {0x300F, 0x2032, 0x2030, 0x2031, 0x2341}, Out().s("AA").b(0x1A).bytes},
      {"gaiji in an open class",
       {0x0111, 0x300F, 0x2031, 0x2032, 0x2033, 0x2341},
       Out().w(0xEBEA).j(c_a1).w(0xEF6D).j(kGaiji123).s("A").b(0x1A).bytes},
      // A class open before a reference that is rejected or names an SK code
      // is closed, so that every open mark has its close mark.
      {"rejected gaiji in an open class",
       {0x0111, 0x300F, 0x2035, 0x2341},
       Out().w(0xEBEA).j(c_a1).w(0xEF6D).j(kChar300F).s("5A").b(0x1A).bytes},
      {"gaiji SK code in an open class",
       {0x0111, 0x300F, 0x2032, 0x2030, 0x2031},
       Out().w(0xEBEA).j(c_a1).w(0xEF6D).s("A").b(0x1A).bytes},
      {"digit set 1", {0x2311, 0x2319}, Out().w(0xEBD3).s("1").w(0xEBD3).s("9").b(0x1A).bytes},
      {"digit set 2", {0x231B, 0x2301, 0x2304}, Out().w(0xEBD4).s("1").w(0xEBD4).s("6").w(0xEBD4).s("9").b(0x1A).bytes},
      {"digit set keeps the class",
       {0x0111, 0x2312, 0x0112},
       Out().w(0xEBEA).j(c_a1).w(0xEBD3).s("2").j(c_a2).b(0x1A).bytes},
      {"eleven 0xFFFF words", cat(ffff(11), {0x2422}), Out().b(0x1A).bytes},
      {"key 0x3411 with 0x2068", cat(ffff(12), {0x3411, 0x2068, 0x2341}), Out().j(0x2425).s("12A").b(0x1A).bytes},
      {"key 0x3411 without 0x2068, dropped later", cat(ffff(12), {0x3411, 0x2341, 0x1000, 0x2068, 0x2068}),
       Out().j(0x2425).s("12A").b(0x0D).b(0x0A).s("h").b(0x1A).bytes},
      {"0x2068 without a key is a character", {0x2068}, Out().s("h").b(0x1A).bytes},
      {"unknown key", cat(ffff(12), {0x1234, 0x2341}), Out().w(0xEBE8).s("0255").s("A").b(0x1A).bytes},
      {"twelve 0xFFFF at the end of the data", ffff(12), Out().b(0x1A).bytes},
      {"end of data", {0x2341}, Out().s("A").b(0x1A).bytes},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.words, table), c.expected) << c.name;
    // The same bytes are expected with the direct path switched off, so an example that fails here
    // alone points at the general path.
    EXPECT_EQ(decode(c.words, table, false, false), c.expected) << c.name << " (general path only)";
  }
}

TEST(SkTextDecoder, HalfWordAtTheEndOfTheData) {
  sktest::WordBytes src({0x2341});
  src.bytes.push_back(0x23);  // one byte of a word
  SkWordSource ws(src);
  EXPECT_EQ(ws.nextWord(), 0x2341);
  // The single byte left over is not padded into a word; it reads as 0xFFFF, just as the end of
  // the data does.
  EXPECT_EQ(ws.nextWord(), 0xFFFF);
}

// The third argument of decode turns the zero bytes on. The worked examples leave it off and get
// the bare digit after the mark.
TEST(SkTextDecoder, ZeroBytesOfSingleByteMarks) {
  // The digit of a digit-set word comes as 0x00 and the digit.
  EXPECT_EQ(decode({0x2311}, example_table(), true), Out().w(0xEBD3).b(0).s("1").b(0x1A).bytes);
}

TEST(SkTextDecoder, RejectedDigitsWithoutCharacterStayWhole) {
  // Each digit word without a character is written as the mark and its four
  // digits before the next digit word starts.
  const CodeTable table = example_table(false);
  // Two digits are too few for a reference, so 0x300F is written as its own character and the
  // digits follow as ordinary words. The word that broke off the reference, 0x2341, is kept and
  // comes out last.
  EXPECT_EQ(decode({0x300F, 0x2035, 0x2030, 0x2341}, table),
            Out().j(kChar300F).w(0xEBE8).s("2035").w(0xEBE8).s("2030").s("A").b(0x1A).bytes);
}

TEST(SkTextDecoder, UnmappedWordClosesClassInOrder) {
  const CodeTable table = example_table();
  // A plain word without a character, and a class-A word without one.
  EXPECT_EQ(decode({0x0111, 0x0123}, table), Out().w(0xEBEA).j(0x2421).w(0xEF6D).w(0xEBE8).s("0123").b(0x1A).bytes);
  // 0x0113 lies in class A, yet having no character it closes the class instead of continuing it.
  // The close mark has to come before the hexadecimal mark, or the four digits would stand inside
  // the class.
  EXPECT_EQ(decode({0x0111, 0x0113, 0x2341}, table),
            Out().w(0xEBEA).j(0x2421).w(0xEF6D).w(0xEBE8).s("0113").s("A").b(0x1A).bytes);
}

TEST(SkTextDecoder, EndCodesWithoutCharacter) {
  // 0x3000, 0x2010 and a rejected 0x300F without a character keep their
  // code in hexadecimal, so nothing is lost.
  const CodeTable empty = TableBuilder().build();
  // The missing character does not change what 0x3000 does: the text still ends after its digits.
  EXPECT_EQ(decode({0x3000}, empty), Out().w(0xEBE8).s("3000").b(0x1A).bytes);
  EXPECT_EQ(decode({0x300F, 0x2031}, empty), Out().w(0xEBE8).s("300F").w(0xEBE8).s("2031").b(0x1A).bytes);
}

TEST(SkTextDecoder, EndIsSticky) {
  sktest::WordBytes src({0x0000, 0x2341});
  SkWordSource ws(src);
  const CodeTable table = example_table();
  SkTextDecoder dec(ws, table);
  dec.reset();
  // Once 0x0000 has ended the text, further calls keep returning 0x1A and do not go on to the
  // 0x2341 behind it, so a caller may read past the end.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dec.nextByte(), 0x1A);
}

TEST(SkTextDecoder, ResetClearsState) {
  // A class left open and a pending key expansion do not survive a reset.
  sktest::WordBytes src(cat(ffff(12), {0x3411, 0x0111, 0x0000}));
  SkWordSource ws(src);
  const CodeTable table = example_table();
  SkTextDecoder dec(ws, table);
  dec.reset();
  while (dec.nextByte() != 0x1A) {}
  src.bytes = sktest::WordBytes({0x2068, 0x0112}).bytes;
  // Replacing the bytes does not move the read position, so it is set back by hand before the
  // decoder is reset.
  src.pos = 0;
  dec.reset();
  std::vector<uint8_t> out;
  for (int c; (c = dec.nextByte()) != 0x1A;) out.push_back(static_cast<uint8_t>(c));
  // A surviving drop would swallow the "h", and a class still open would leave out the EBEA mark.
  EXPECT_EQ(out, Out().s("h").w(0xEBEA).j(0x2423).bytes);
}

TEST(SkTextDecoder, ReloadedTableIsSeenAtTheNextReset) {
  sktest::WordBytes src({0x2341, 0x0000});
  SkWordSource ws(src);
  CodeTable table = example_table();
  SkTextDecoder dec(ws, table);
  dec.reset();
  EXPECT_EQ(dec.nextByte(), 'A');
  // The image goes into the same table object the decoder was built on; no new decoder is made.
  // The test loads it between two texts, with a reset before the next byte is read.
  table.load_image(TableBuilder().sk(0x2341, 0x0042).image);
  src.pos = 0;
  dec.reset();
  EXPECT_EQ(dec.nextByte(), 'B');
}

// Bytes handed out a few at a time, so that words straddle the reads.
class ChoppyBytes : public SkByteSource {
 public:
  explicit ChoppyBytes(std::vector<uint8_t> bytes, unsigned seed) : bytes_(std::move(bytes)), random_(seed) {}
  int nextByte() override { return pos_ < bytes_.size() ? bytes_[pos_++] : -1; }
  size_t read(uint8_t* out, size_t n) override {
    // At most nine bytes per call, and at least one while data remain and n is not 0, so a result
    // of 0 for a nonzero n means the end. Odd counts split a word between two reads.
    const size_t k = std::min({n, bytes_.size() - pos_, static_cast<size_t>(random_() % 9 + 1)});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), k, out);
    pos_ += k;
    return k;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
  std::mt19937 random_;
};

// Decodes the bytes through a fresh source and decoder and gathers what the conversion loop hands
// out in pieces. The path is chosen before reset(), and the seed fixes the sequence of random read
// sizes.
std::vector<uint8_t> convert(const std::vector<uint8_t>& bytes, const CodeTable& table, int64_t limit, bool bulk,
                             unsigned seed) {
  ChoppyBytes src(bytes, seed);
  SkWordSource ws(src);
  SkTextDecoder dec(ws, table);
  dec.use_direct_path(bulk);
  dec.reset();
  std::vector<uint8_t> out;
  sk2pc_convert_loop(dec, limit, [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
  return out;
}

TEST(SkTextDecoder, BulkRunsGiveTheBytesOfTheGeneralPath) {
  // Plain characters mixed with everything that must leave the bulk path:
  // classes, gaiji references, key expansions and the 0x2068 they drop,
  // unmapped words, the repeat marks, half words and the end.
  TableBuilder t;
  const CodeTable example = example_table();
  // Starts from a copy of the example table's image, so the two added characters join its entries.
  t.image.assign(example.bytes().begin(), example.bytes().end());
  t.sk(0x2501, 0x7773).sk(0x2502, 0x7774);  // EC93h, EC94h
  const CodeTable table = t.build();
  const uint16_t alphabet[] = {0x2341, 0x2341, 0x2422, 0x2422, 0x1000, 0x2068, 0x2501, 0x2502,
                               0x0111, 0x0112, 0x0201, 0x0B61, 0x300F, 0x2031, 0x2032, 0x2033,
                               0x2000, 0x302E, 0x2311, 0x231B, 0x3F04, 0x7777, 0x3411};
  const uint16_t ends[] = {0x0000, 0xFFFF, 0x3000, 0x2010};
  // A fixed seed makes a failing round repeatable.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes;
    const int words = static_cast<int>(random() % 600);
    for (int i = 0; i < words; ++i) {
      // One word in four is forced to the plain 0x2341, on top of its share of the alphabet, to
      // give the direct path runs to work on.
      uint16_t w = random() % 4 ? alphabet[random() % std::size(alphabet)] : 0x2341;
      if (random() % 400 == 0) w = ends[random() % std::size(ends)];
      // About one word in fifty becomes a key expansion: 24 bytes of 0xFF, then 0x3411, which
      // replaces the word chosen above even if it was an end word.
      if (random() % 50 == 0) {
        for (int k = 0; k < 12; ++k) bytes.insert(bytes.end(), {0xFF, 0xFF});
        w = 0x3411;
      }
      bytes.push_back(static_cast<uint8_t>(w >> 8));
      bytes.push_back(static_cast<uint8_t>(w));
    }
    if (round % 3 == 0) bytes.push_back(0x23);  // a half word at the end
    // The paths must agree at every one of these limits, from very small ones up to the
    // interactive one.
    for (int64_t limit : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{3}, int64_t{57}, int64_t{kInteractiveLimit}}) {
      const unsigned seed = static_cast<unsigned>(round);
      ASSERT_EQ(convert(bytes, table, limit, true, seed), convert(bytes, table, limit, false, seed))
          << "round " << round << ", limit " << limit;
    }
  }
}

// Pairs of words on either side of a class border. The results are 0 for plain, 1 for class A, 2
// for B and 3 for C: 0x011F is the last class A word of its row, and 0x0120 is plain.
TEST(SkWordClass, Bounds) {
  struct C {
    uint16_t w;
    int cls;
  } cases[] = {{0x0110, 0}, {0x0111, 1}, {0x011F, 1}, {0x0120, 0}, {0x0101, 2}, {0x010F, 2}, {0x0409, 0},
               {0x0B1B, 1}, {0x0B1C, 0}, {0x0B61, 3}, {0x0B70, 0}, {0x3F0F, 3}, {0x3F23, 3}, {0x3F24, 0}};
  for (const auto& c : cases) EXPECT_EQ(sk_word_class(c.w), c.cls) << std::hex << c.w;
}

}  // namespace
