/*
 * Checks where the entries of a code table lie, which file sizes load, and how entries are read as
 * characters. The lookup tests fill a zero image through put and the offset functions, load it
 * into a CodeTable and ask for codes. Since they place their entries with those functions, the
 * offsets are pinned on their own as plain numbers. The last two tests load the built sample table
 * and compare its entries in one direction with those in the other.
 */
#include "codetable/code_table.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "codetable/sample_table.h"
#include "pc98/text/sjis.h"

namespace {

std::vector<uint8_t> blank_table(size_t size = kCodeTableSize) { return std::vector<uint8_t>(size, 0); }

// Entries lie high byte first; offset + 1 must still be inside t.
void put(std::vector<uint8_t>& t, size_t offset, uint16_t v) {
  t[offset] = static_cast<uint8_t>(v >> 8);
  t[offset + 1] = static_cast<uint8_t>(v);
}

// Delivers a file in pieces no larger than `chunk`, counting the reads.
class ChunkSource : public CodeTableSource {
 public:
  ChunkSource(std::vector<uint8_t> bytes, size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  size_t read(std::span<uint8_t> buffer) override {
    requests.push_back(buffer.size());
    size_t n = std::min({buffer.size(), bytes_.size() - pos_, chunk_});
    std::copy_n(bytes_.begin() + static_cast<long>(pos_), n, buffer.begin());
    pos_ += n;
    return n;
  }
  std::vector<size_t> requests;

 private:
  std::vector<uint8_t> bytes_;
  size_t chunk_;
  size_t pos_ = 0;
};

TEST(CodeTableOffsets, FixedPlaces) {
  EXPECT_EQ(jis_to_sk_offset(0x2121), 0u);
  // A row takes 128 entries of 2 bytes, though only 94 of its cells are JIS codes: (93 * 128 + 93)
  // * 2 = 23994 = 0x5DBA.
  EXPECT_EQ(jis_to_sk_offset(0x7E7E), 0x5DBAu);
  EXPECT_EQ(jis_to_sk_offset(0x41), 0x5E42u);
  EXPECT_EQ(sk_to_jis_offset(0x0100), 0x60BEu);
  // This is 62 rows and 127 cells after the first entry: 0x60BE + 2 * 8063 = 0x9FBC. External
  // character 100 follows directly.
  EXPECT_EQ(sk_to_jis_offset(0x3F7F), 0x9FBCu);
  EXPECT_EQ(gaiji_offset(100), 0x9FBEu);
  // 0x9FBE + 2 * 9899 = 0xED14. That entry ends at 60694, and the 12 bytes of a table name bring
  // the size to 60706.
  EXPECT_EQ(gaiji_offset(9999), 0xED14u);
}

TEST(CodeTableLoad, ExactReadSizes) {
  ChunkSource src(blank_table(), SIZE_MAX);
  CodeTable t;
  ASSERT_TRUE(t.load(src));
  // 32768 + 27938 = 60706: the whole table in two reads, with no further read to look for the end
  // of the file.
  EXPECT_EQ(src.requests, (std::vector<size_t>{32768, 27938}));
}

TEST(CodeTableLoad, FileSizes) {
  struct Case {
    size_t size;
    bool loads;
  } cases[] = {{60706, true}, {60800, true}, {60705, false}, {32768, false}, {0, false}};
  for (const auto& c : cases) {
    auto bytes = blank_table(c.size);
    // Both bytes of the entry must fit, so the empty file goes without it. The two other short
    // files do hold it, which shows that a failed load drops even what it could read.
    if (c.size > 0x60BF) put(bytes, 0x60BE, 0x2422);  // SK 0x0100
    CodeTable t;
    EXPECT_EQ(t.load_image(bytes), c.loads) << c.size;
    EXPECT_EQ(t.loaded(), c.loads);
    // A failed load leaves no table behind.
    EXPECT_EQ(t.character(0x0100).kind, c.loads ? SkCharacter::kJis : SkCharacter::kNone) << c.size;
  }
}

TEST(CodeTableLoad, ShortReadsAreFailures) {
  // A source that answers less than asked, even with more to come, fails.
  ChunkSource src(blank_table(), 4096);
  CodeTable t;
  EXPECT_FALSE(t.load(src));
}

TEST(CodeTableLookup, CharacterEntries) {
  auto bytes = blank_table();
  // The entries lie on both sides of the limits: single bytes begin at 0x20, 0xDD has a character
  // while 0xDE and 0xDF have none, and a low byte of 80h is refused. 0x0100 and 0x3F7F are the
  // first and last SK codes.
  struct Case {
    uint16_t sk;
    uint16_t entry;
    SkCharacter::Kind kind;
  } cases[] = {
      {0x2341, 0x0041, SkCharacter::kSingleByte}, {0x2342, 0x00DF, SkCharacter::kNone},
      {0x2343, 0x00DE, SkCharacter::kNone},       {0x2344, 0x00DD, SkCharacter::kSingleByte},
      {0x2345, 0x0020, SkCharacter::kSingleByte}, {0x2346, 0x001F, SkCharacter::kNone},
      {0x0255, 0x2422, SkCharacter::kJis},        {0x2347, 0x2180, SkCharacter::kNone},
      {0x2348, 0x8080, SkCharacter::kNone},       {0x3F7F, 0x7E7E, SkCharacter::kJis},
      {0x0100, 0x2121, SkCharacter::kJis},
  };
  for (const auto& c : cases) put(bytes, sk_to_jis_offset(c.sk), c.entry);
  CodeTable t;
  ASSERT_TRUE(t.load_image(bytes));
  for (const auto& c : cases) {
    SkCharacter ch = t.character(c.sk);
    EXPECT_EQ(ch.kind, c.kind) << std::hex << c.sk;
    if (c.kind != SkCharacter::kNone) {
      EXPECT_EQ(ch.code, c.entry);
    }
  }
  // Codes outside rows 1-63 or with a cell above 7Fh have no character,
  // whatever lies at the place their offset would name.
  for (int k : {0x0000, 0x0080, 0x00FF, 0x4000, 0x2380, 0xFFFF})
    EXPECT_EQ(t.character(static_cast<uint16_t>(k)).kind, SkCharacter::kNone) << k;
  EXPECT_EQ(pc98::sjis::from_jis(t.character(0x0255).code), 0x82A0);
}

TEST(CodeTableLookup, GaijiEntries) {
  auto bytes = blank_table();
  // The top bit marks an SK code, so 0x8255 gives 0x0255. Without it the entry is JIS and bit 7 of
  // the low byte is dropped: 0x21A1 gives 0x2121.
  put(bytes, gaiji_offset(100), 0x8255);
  put(bytes, gaiji_offset(101), 0x21A1);
  put(bytes, gaiji_offset(102), 0x2180);
  put(bytes, gaiji_offset(9999), 0x7E7E);
  CodeTable t;
  ASSERT_TRUE(t.load_image(bytes));
  EXPECT_EQ(t.gaiji(100).kind, GaijiEntry::kSk);
  EXPECT_EQ(t.gaiji(100).code, 0x0255);
  EXPECT_EQ(t.gaiji(101).kind, GaijiEntry::kJis);
  EXPECT_EQ(t.gaiji(101).code, 0x2121);
  EXPECT_EQ(t.gaiji(102).kind, GaijiEntry::kNone);  // 80h & 7Fh = 0
  EXPECT_EQ(t.gaiji(9999).code, 0x7E7E);
  // Numbers run from 100 to 9999; 103 is inside that range, but its entry is 0.
  EXPECT_EQ(t.gaiji(99).kind, GaijiEntry::kNone);
  EXPECT_EQ(t.gaiji(10000).kind, GaijiEntry::kNone);
  EXPECT_EQ(t.gaiji(103).kind, GaijiEntry::kNone);
}

TEST(SampleTable, RoundTripsEveryCharacter) {
  auto image = build_sample_table();
  CodeTable t;
  ASSERT_TRUE(t.load_image(image));
  std::set<uint16_t> used;
  int characters = 0;
  auto check = [&](uint16_t jis) {
    uint16_t e = t.entry(jis_to_sk_offset(jis));
    // The low 15 bits are then the number of an external character, whose own entry must lead back
    // to jis.
    if (e & 0x8000) {  // written as a gaiji
      GaijiEntry g = t.gaiji(e & 0x7FFF);
      EXPECT_EQ(g.kind, GaijiEntry::kJis);
      EXPECT_EQ(g.code, jis);
      return;
    }
    // A failure here leaves only the lambda, so the remaining codes are still checked.
    ASSERT_NE(e, 0) << std::hex << jis;
    EXPECT_FALSE(sample_table_reserved(e)) << std::hex << e;
    EXPECT_TRUE(used.insert(e).second) << "SK code given twice: " << std::hex << e;
    EXPECT_GE(e >> 8, 1);
    EXPECT_LE(e >> 8, 63);
    EXPECT_LE(e & 0xFF, 0x7F);
    ++characters;
    SkCharacter ch = t.character(e);
    // These two have SK codes, but character() answers none for them, as in CharacterEntries, so
    // there is no code to compare.
    if (jis == 0xDE || jis == 0xDF) {
      EXPECT_EQ(ch.kind, SkCharacter::kNone);
      return;
    }
    EXPECT_NE(ch.kind, SkCharacter::kNone) << std::hex << jis;
    EXPECT_EQ(ch.code, jis);
  };
  for (uint16_t b = 0x20; b <= 0x7E; ++b) check(b);
  for (uint16_t b = 0xA1; b <= 0xDF; ++b) check(b);
  for (int jis : {0x2121, 0x2422, 0x2576, 0x2840, 0x3021, 0x4F53, 0x5021, 0x7422}) check(static_cast<uint16_t>(jis));
  // NEC's row 13 (①, ㍉, ㍻, ∪), after every other character: the codes of
  // those stay as they were before the row had codes.
  for (int jis : {0x2D21, 0x2D56, 0x2D5F, 0x2D7C}) {
    check(static_cast<uint16_t>(jis));
    EXPECT_GT(t.entry(jis_to_sk_offset(static_cast<uint16_t>(jis))), t.entry(jis_to_sk_offset(0x7422)));
  }
  // Unassigned JIS codes stay unset.
  for (int jis : {0x222F, 0x2921, 0x2D3F, 0x2D57, 0x2D5E, 0x2D7D, 0x2F7E, 0x4F54, 0x7427, 0x7E7E}) {
    // Some of these border on codes checked above: 0x4F54 follows 0x4F53, and 0x2D57 and 0x2D5E
    // are the ends of the gap between 0x2D56 and 0x2D5F.
    EXPECT_EQ(t.entry(jis_to_sk_offset(static_cast<uint16_t>(jis))), 0) << jis;
  }
  EXPECT_EQ(t.gaiji(9999).kind, GaijiEntry::kSk);
  EXPECT_EQ(t.gaiji(9999).code, t.entry(jis_to_sk_offset(0x2121)));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[kCodeTableNameOffset]), 12), "SK78A.TBL   ");
}

TEST(SampleTable, EveryMappedSkCodeIsDistinct) {
  auto image = build_sample_table();
  CodeTable t;
  ASSERT_TRUE(t.load_image(image));
  std::set<uint16_t> chars;
  int mapped = 0;
  for (unsigned row = 1; row <= 63; ++row)
    for (unsigned cell = 0; cell < 128; ++cell) {
      auto sk = static_cast<uint16_t>(row << 8 | cell);
      // The raw entry is read instead of character(), so 0xDE and 0xDF are matched and counted
      // too.
      uint16_t e = t.entry(sk_to_jis_offset(sk));
      if (e == 0) continue;
      EXPECT_FALSE(sample_table_reserved(sk));
      EXPECT_TRUE(chars.insert(e).second) << std::hex << e;
      // The JIS-to-SK entry points back.
      EXPECT_EQ(t.entry(jis_to_sk_offset(e)), sk) << std::hex << sk;
      ++mapped;
    }
  // The single bytes are 95 from 0x20 to 0x7E and 63 from 0xA1 to 0xDF. The sum is 7116 of the 63
  // * 128 = 8064 codes scanned.
  EXPECT_EQ(mapped, 158 + 6879 - 4 + 83);  // single bytes, JIS X 0208 but the gaiji four, NEC row 13
}

}  // namespace
