// The rule of the sample table SK78A.TBL.
//
// 1. The characters, in this order: the single-byte set 20h-7Eh and A1h-DFh,
//    then every character of JIS X 0208 (1990) in code order: row 21h all
//    94, row 22h the 53 symbols, row 23h digits and Latin letters, rows 24h
//    and 25h kana, 26h Greek, 27h Cyrillic, 28h the 32 box-drawing pieces,
//    rows 30h-4Fh (4F21h-4F53h) the first level and 50h-74h (7421h-7426h)
//    the second level of kanji, and last the NEC special characters of
//    row 2Dh (2D21h-2D3Eh circled numbers and Roman numerals, 2D40h-2D56h
//    unit symbols, 2D5Fh-2D7Ch era name, quotes, marks and mathematical
//    signs).  The characters 7423h-7426h are the exception: they are
//    written through gaiji 100-103 instead (below).
// 2. The SK codes, in this order: row 1 to 63, cell 0 to 127, leaving out
//    every code the decoder gives a fixed meaning (1000h, 2000h, 2010h,
//    2030h-2039h, 2068h, 3000h, 300Fh, 302Eh) and every code of the three
//    bracketed classes, which would come back with class marks around them.
// 3. The n-th character gets the n-th SK code: the JIS-to-SK entry of the
//    character names the SK code, the SK-to-JIS entry of the code names the
//    character.  The SK codes left over have no character.
// 4. Gaiji 100-103 stand for JIS 7423h-7426h (their JIS-to-SK entries are
//    8000h + the gaiji number), and gaiji 9999 names the SK code of JIS 2121h
//    (8000h + that SK code).
// 5. The table name field holds "SK78A.TBL" padded with blanks.
//
// The single-byte DEh and DFh get codes like the others; the converter reads
// those two entries as "no character" and writes their codes in hexadecimal.
#include "codetable/sample_table.h"

#include <cstring>

namespace {

struct Range {
  uint16_t first, last;
};

// clang-format off
// Class ranges and fixed words of the SK text decoder.
constexpr Range kReserved[] = {
    // class A
    {0x0111, 0x011F}, {0x0211, 0x021F}, {0x0311, 0x031F}, {0x0411, 0x041F},
    {0x0A11, 0x0A1F}, {0x0B11, 0x0B1B}, {0x0C11, 0x0C1F}, {0x0D11, 0x0D1B},
    // class B
    {0x0101, 0x010F}, {0x0201, 0x020F}, {0x0301, 0x030F}, {0x0401, 0x0408},
    {0x0A01, 0x0A0F}, {0x0B01, 0x0B0B}, {0x0C01, 0x0C0F}, {0x0D01, 0x0D0B},
    // class C
    {0x0B61, 0x0B6F}, {0x0B71, 0x0B7F}, {0x0C61, 0x0C6F}, {0x0C71, 0x0C7F},
    {0x1141, 0x115F}, {0x1241, 0x125F}, {0x1341, 0x135F}, {0x1441, 0x144F},
    {0x1A61, 0x1A7F}, {0x1B61, 0x1B6F}, {0x3F0F, 0x3F23},
    // fixed words
    {0x1000, 0x1000}, {0x2000, 0x2000}, {0x2010, 0x2010}, {0x2030, 0x2039},
    {0x2068, 0x2068}, {0x3000, 0x3000}, {0x300F, 0x300F}, {0x302E, 0x302E},
};

// The used cells of each JIS X 0208 row (rows not listed are empty).
struct RowCells {
  uint8_t row;
  Range cells[6];
};
constexpr RowCells kNonKanji[] = {
    {0x21, {{0x21, 0x7E}}},
    {0x22, {{0x21, 0x2E}, {0x3A, 0x41}, {0x4A, 0x50}, {0x5C, 0x6A}, {0x72, 0x79}, {0x7E, 0x7E}}},
    {0x23, {{0x30, 0x39}, {0x41, 0x5A}, {0x61, 0x7A}}},
    {0x24, {{0x21, 0x73}}},
    {0x25, {{0x21, 0x76}}},
    {0x26, {{0x21, 0x38}, {0x41, 0x58}}},
    {0x27, {{0x21, 0x41}, {0x51, 0x71}}},
    {0x28, {{0x21, 0x40}}},
};

// NEC's row 13 (Shift-JIS 8740h-879Ch), taken after the kanji so that the
// codes of every other character stay as they were before it was added.
constexpr RowCells kNecSpecial = {0x2D, {{0x21, 0x3E}, {0x40, 0x56}, {0x5F, 0x7C}}};

constexpr SampleGaiji kGaiji[] = {
    {100, 0x7423, false}, {101, 0x7424, false}, {102, 0x7425, false}, {103, 0x7426, false},
    {9999, 0x2121, true},
};
// clang-format on

void put(std::array<uint8_t, kCodeTableSize>& t, size_t offset, uint16_t value) {
  t[offset] = static_cast<uint8_t>(value >> 8);
  t[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

bool written_as_gaiji(uint16_t jis) {
  for (const auto& g : kGaiji)
    if (!g.sk_entry && g.jis == jis) return true;
  return false;
}

// Walks the SK codes of rule 2.
class SkCodeCursor {
 public:
  // 0 when the codes are used up.
  uint16_t next() {
    while (code_ <= 0x3F7F) {
      uint16_t c = code_;
      code_ = (c & 0x7F) == 0x7F ? static_cast<uint16_t>((c & 0xFF00) + 0x100) : static_cast<uint16_t>(c + 1);
      if (!sample_table_reserved(c)) return c;
    }
    return 0;
  }

 private:
  uint16_t code_ = 0x0100;
};

}  // namespace

bool sample_table_reserved(uint16_t sk_code) {
  for (const auto& r : kReserved)
    if (sk_code >= r.first && sk_code <= r.last) return true;
  return false;
}

std::span<const SampleGaiji> sample_table_gaiji() { return kGaiji; }

std::array<uint8_t, kCodeTableSize> build_sample_table() {
  std::array<uint8_t, kCodeTableSize> t{};
  SkCodeCursor cursor;
  auto assign = [&](uint16_t jis) {
    uint16_t sk = cursor.next();
    if (sk == 0) return;  // cannot happen: 7,116 characters, over 7,500 codes
    put(t, jis_to_sk_offset(jis), sk);
    put(t, sk_to_jis_offset(sk), jis);
  };

  for (uint16_t b = 0x20; b <= 0x7E; ++b) assign(b);
  for (uint16_t b = 0xA1; b <= 0xDF; ++b) assign(b);
  for (const auto& row : kNonKanji)
    for (const auto& r : row.cells)
      for (unsigned c = r.first; r.first != 0 && c <= r.last; ++c) assign(static_cast<uint16_t>(row.row << 8 | c));
  for (unsigned row = 0x30; row <= 0x74; ++row) {
    unsigned last = row == 0x4F ? 0x53 : row == 0x74 ? 0x26 : 0x7E;
    for (unsigned c = 0x21; c <= last; ++c) {
      auto jis = static_cast<uint16_t>(row << 8 | c);
      if (!written_as_gaiji(jis)) assign(jis);
    }
  }
  for (const auto& r : kNecSpecial.cells)
    for (unsigned c = r.first; r.first != 0 && c <= r.last; ++c) assign(static_cast<uint16_t>(0x2D00 | c));

  for (const auto& g : kGaiji) {
    if (g.sk_entry) {
      put(t, gaiji_offset(g.number),
          static_cast<uint16_t>(0x8000 | t.at(jis_to_sk_offset(g.jis)) << 8 | t.at(jis_to_sk_offset(g.jis) + 1)));
    } else {
      put(t, gaiji_offset(g.number), g.jis);
      put(t, jis_to_sk_offset(g.jis), static_cast<uint16_t>(0x8000 + g.number));
    }
  }

  const char name[] = {'S', 'K', '7', '8', 'A', '.', 'T', 'B', 'L', ' ', ' ', ' '};
  std::memcpy(&t[kCodeTableNameOffset], name, kCodeTableNameSize);
  return t;
}
