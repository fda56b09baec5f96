/*
 * Turns PC-98 character codes into Unicode for display, tells how many cells a Unicode character
 * needs, and converts strings between UTF-8 and Shift-JIS. Going to Shift-JIS, decode_utf8_strict
 * feeds sjis_of; coming back, table lookups by byte pair feed append_utf8. The converters come in
 * three grades: one writes a replacement for what it cannot convert, one gives up with nullopt,
 * and the lossless one carries odd bytes as escape characters from kByteEscapeBase up, so that the
 * way back restores them. The JIS grid and the list of pairs that survive a round trip are filled
 * on first use and only read afterwards.
 */
#include "pc98/text/charset.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <vector>

#include "pc98/text/sjis.h"

namespace pc98 {

namespace {

// CP932 both ways as the host's iconv converts it, made into tables when
// the suite is built: a program that starts does no conversion setup.
#include "pc98_cp932_tables.inc"

// The PC-98 semigraphic set: eighth blocks, box pieces, corners, card suits
// and the single-cell kanji of dates and money (0x80..0x9F, 0xE0..0xFF).
constexpr std::array<char32_t, 32> kGraphic80 = {U'▁', U'▂', U'▃', U'▄', U'▅', U'▆', U'▇', U'█',          // 80..87
                                                 U'▏', U'▎', U'▍', U'▌', U'▋', U'▊', U'▉', U'┼',          // 88..8F
                                                 U'┴', U'┬', U'┤', U'├', U'▔', U'─', U'│', U'▕',          // 90..97
                                                 U'┌', U'┐', U'└', U'┘', U'╭', U'╮', U'╰', U'╯'};         // 98..9F
constexpr std::array<char32_t, 32> kGraphicE0 = {U'═',  U'╞',  U'╪',  U'╡',  U'◢',  U'◣',  U'◥',  U'◤',   // E0..E7
                                                 U'♠',  U'♥',  U'♦',  U'♣',  U'●',  U'○',  U'╱',  U'╲',   // E8..EF
                                                 U'╳',  U'円', U'年', U'月', U'日', U'時', U'分', U'秒',  // F0..F7
                                                 U'〒', U'市', U'区', U'町', U'村', U'人', U'▓',  U' '};  // F8..FF
// 0x1C..0x1F: the cursor arrows of the character generator.
constexpr std::array<char32_t, 4> kArrows1C = {U'→', U'←', U'↑', U'↓'};

// Cells 0x21..0x7E make 94 to a row and rows 0x21..0x9F make 127, so the grid holds 11938
// characters. The code that fills it and jis_char must compute the same index from these bounds.
constexpr int kRowFirst = 0x21, kRowLast = 0x9F, kCellFirst = 0x21, kCellLast = 0x7E;
constexpr int kCellsPerRow = kCellLast - kCellFirst + 1;

// Expects a row from 0x29 to 0x2B; a row other than 0x29 is taken as kana. Cell 0x21 gives U+FF61
// and cell 0x5F gives U+FF9F, the last half-width kana form; the cells after it are empty and give
// 0.
char32_t narrow_row_char(int j1, int j2) {
  if (j1 == 0x29) return static_cast<char32_t>(j2);  // half-width ASCII
  // Half-width kana; the half-width hiragana of row 0x2B show as katakana.
  if (j2 <= 0x5F) return static_cast<char32_t>(0xFF61 + (j2 - 0x21));
  return 0;
}

// The lead must be 0x80 or more: a smaller one makes the difference negative and the index huge.
// The pair 0x81 0x40 lands at 0x140.
constexpr size_t pair_index(uint8_t lead, uint8_t trail) { return static_cast<size_t>((lead - 0x80) << 8 | trail); }

bool user_defined(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// CP932's character of a pair (a lead byte from 80h on), 0 for none.
char32_t pair_char(uint8_t lead, uint8_t trail) { return kCp932PairChars[pair_index(lead, trail)]; }

// A flat grid of the character for each row and cell, where 0 means that there is nothing to draw.
// Filling it once leaves jis_char with a bounds check and one load.
struct Tables {
  std::vector<char32_t> jis;  // [row][cell]

  Tables() : jis((kRowLast - kRowFirst + 1) * kCellsPerRow, 0) {
    for (int j1 = kRowFirst; j1 <= kRowLast; ++j1) {
      for (int j2 = kCellFirst; j2 <= kCellLast; ++j2) {
        char32_t c = 0;
        if (j1 >= 0x29 && j1 <= 0x2B) {
          c = narrow_row_char(j1, j2);
        } else {
          // Codes without a lead byte keep c at 0. The check also has to come before pair_char,
          // whose index is only good for leads from 0x80 up.
          const uint16_t code = sjis::from_jis(static_cast<uint16_t>(j1 << 8 | j2));
          const auto lead = static_cast<uint8_t>(code >> 8), trail = static_cast<uint8_t>(code);
          if (sjis::is_lead(lead)) c = pair_char(lead, trail);
          if (user_defined(c)) c = 0;  // no glyph here
          // NEC's own row 0x2C has no CP932 form; of it the programs draw
          // only the rule 0x2C24 (Shift-JIS 0x86A2), a horizontal line.
          if (j1 == 0x2C && j2 == 0x24) c = U'─';
        }
        jis[(j1 - kRowFirst) * kCellsPerRow + (j2 - kCellFirst)] = c;
      }
    }
  }
};

// Built on first use and never destroyed: the machine's exit handler draws
// the last screen after the destructors of statics built later have run.
Tables& tables() {
  static union Holder {
    // A union neither builds nor destroys a member with a constructor of its own, so t is
    // constructed here by hand, and the empty destructor below is what keeps the vector alive
    // during exit.
    Holder() : t() {}
    ~Holder() {}
    Tables t;
  } holder;
  return holder.t;
}

// The characters of the pairs that come back as the same pair; 0 for the
// others (user-defined codes among them).
const std::vector<char32_t>& exact_pairs() {
  static const std::vector<char32_t> kExact = [] {
    std::vector<char32_t> v(std::begin(kCp932PairChars), std::end(kCp932PairChars));
    // Index i is a pair again: 0x80 plus its high byte is the lead, its low byte the trail, so
    // 0x140 stands for 0x81 0x40. When several pairs share one character, sjis_of can return just
    // one of them, and the others are cleared here; the lossless conversion then escapes them
    // instead of merging them.
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] == 0) continue;
      const std::string back = sjis_of(v[i]);
      if (user_defined(v[i]) || back.size() != 2 || static_cast<uint8_t>(back[0]) != 0x80 + (i >> 8) ||
          static_cast<uint8_t>(back[1]) != (i & 0xFF))
        v[i] = 0;
    }
    return v;
  }();
  return kExact;
}

// True for an empty string too. Bytes below 0x80 are the same in both encodings here, so the
// callers return such input unchanged without decoding it.
bool ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// Never gives 0: a code without a picture shows as a space, which covers 0x00..0x1B, 0x7F and
// 0xA0. The test for 0xE0 needs no upper bound since the code is one byte.
char32_t single_byte_char(uint8_t code) {
  if (code >= 0x20 && code < 0x7F) return code;
  if (code >= 0xA1 && code <= 0xDF) return static_cast<char32_t>(0xFF61 + (code - 0xA1));
  if (code >= 0x80 && code <= 0x9F) return kGraphic80[code - 0x80];
  if (code >= 0xE0) return kGraphicE0[code - 0xE0];
  if (code >= 0x1C && code <= 0x1F) return kArrows1C[code - 0x1C];
  return U' ';
}

// Gives 0 both for a code outside the grid and for a cell inside it without a character. Row 0x2C,
// cell 0x24 is index 11 * 94 + 3 = 1037, the horizontal line.
char32_t jis_char(uint8_t j1, uint8_t j2) {
  if (j1 < kRowFirst || j1 > kRowLast || j2 < kCellFirst || j2 > kCellLast) return 0;
  return tables().jis[(j1 - kRowFirst) * kCellsPerRow + (j2 - kCellFirst)];
}

// The full-width range stops at U+FF60, so the half-width kana from U+FF61 on count as narrow.
// U+3248..U+324F are wide here and also ambiguous in is_ambiguous, so a caller that asks both gets
// two yes answers for them.
bool is_wide(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kWide[] = {{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
                                    {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
                                    {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD}};
  for (const Range& r : kWide)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

bool is_ambiguous(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  // Unicode's East Asian Width "A" (private use and variation selectors left out).
  static constexpr Range kAmbiguous[] = {
      {0xA1, 0xA1},       {0xA4, 0xA4},       {0xA7, 0xA8},       {0xAA, 0xAA},       {0xAD, 0xAE},
      {0xB0, 0xB4},       {0xB6, 0xBA},       {0xBC, 0xBF},       {0xC6, 0xC6},       {0xD0, 0xD0},
      {0xD7, 0xD8},       {0xDE, 0xE1},       {0xE6, 0xE6},       {0xE8, 0xEA},       {0xEC, 0xED},
      {0xF0, 0xF0},       {0xF2, 0xF3},       {0xF7, 0xFA},       {0xFC, 0xFC},       {0xFE, 0xFE},
      {0x101, 0x101},     {0x111, 0x111},     {0x113, 0x113},     {0x11B, 0x11B},     {0x126, 0x127},
      {0x12B, 0x12B},     {0x131, 0x133},     {0x138, 0x138},     {0x13F, 0x142},     {0x144, 0x144},
      {0x148, 0x14B},     {0x14D, 0x14D},     {0x152, 0x153},     {0x166, 0x167},     {0x16B, 0x16B},
      {0x1CE, 0x1CE},     {0x1D0, 0x1D0},     {0x1D2, 0x1D2},     {0x1D4, 0x1D4},     {0x1D6, 0x1D6},
      {0x1D8, 0x1D8},     {0x1DA, 0x1DA},     {0x1DC, 0x1DC},     {0x251, 0x251},     {0x261, 0x261},
      {0x2C4, 0x2C4},     {0x2C7, 0x2C7},     {0x2C9, 0x2CB},     {0x2CD, 0x2CD},     {0x2D0, 0x2D0},
      {0x2D8, 0x2DB},     {0x2DD, 0x2DD},     {0x2DF, 0x2DF},     {0x391, 0x3A1},     {0x3A3, 0x3A9},
      {0x3B1, 0x3C1},     {0x3C3, 0x3C9},     {0x401, 0x401},     {0x410, 0x44F},     {0x451, 0x451},
      {0x2010, 0x2010},   {0x2013, 0x2016},   {0x2018, 0x2019},   {0x201C, 0x201D},   {0x2020, 0x2022},
      {0x2024, 0x2027},   {0x2030, 0x2030},   {0x2032, 0x2033},   {0x2035, 0x2035},   {0x203B, 0x203B},
      {0x203E, 0x203E},   {0x2074, 0x2074},   {0x207F, 0x207F},   {0x2081, 0x2084},   {0x20AC, 0x20AC},
      {0x2103, 0x2103},   {0x2105, 0x2105},   {0x2109, 0x2109},   {0x2113, 0x2113},   {0x2116, 0x2116},
      {0x2121, 0x2122},   {0x2126, 0x2126},   {0x212B, 0x212B},   {0x2153, 0x2154},   {0x215B, 0x215E},
      {0x2160, 0x216B},   {0x2170, 0x2179},   {0x2189, 0x2189},   {0x2190, 0x2199},   {0x21B8, 0x21B9},
      {0x21D2, 0x21D2},   {0x21D4, 0x21D4},   {0x21E7, 0x21E7},   {0x2200, 0x2200},   {0x2202, 0x2203},
      {0x2207, 0x2208},   {0x220B, 0x220B},   {0x220F, 0x220F},   {0x2211, 0x2211},   {0x2215, 0x2215},
      {0x221A, 0x221A},   {0x221D, 0x2220},   {0x2223, 0x2223},   {0x2225, 0x2225},   {0x2227, 0x222C},
      {0x222E, 0x222E},   {0x2234, 0x2237},   {0x223C, 0x223D},   {0x2248, 0x2248},   {0x224C, 0x224C},
      {0x2252, 0x2252},   {0x2260, 0x2261},   {0x2264, 0x2267},   {0x226A, 0x226B},   {0x226E, 0x226F},
      {0x2282, 0x2283},   {0x2286, 0x2287},   {0x2295, 0x2295},   {0x2299, 0x2299},   {0x22A5, 0x22A5},
      {0x22BF, 0x22BF},   {0x2312, 0x2312},   {0x2460, 0x24E9},   {0x24EB, 0x254B},   {0x2550, 0x2573},
      {0x2580, 0x258F},   {0x2592, 0x2595},   {0x25A0, 0x25A1},   {0x25A3, 0x25A9},   {0x25B2, 0x25B3},
      {0x25B6, 0x25B7},   {0x25BC, 0x25BD},   {0x25C0, 0x25C1},   {0x25C6, 0x25C8},   {0x25CB, 0x25CB},
      {0x25CE, 0x25D1},   {0x25E2, 0x25E5},   {0x25EF, 0x25EF},   {0x2605, 0x2606},   {0x2609, 0x2609},
      {0x260E, 0x260F},   {0x261C, 0x261C},   {0x261E, 0x261E},   {0x2640, 0x2640},   {0x2642, 0x2642},
      {0x2660, 0x2661},   {0x2663, 0x2665},   {0x2667, 0x266A},   {0x266C, 0x266D},   {0x266F, 0x266F},
      {0x269E, 0x269F},   {0x26BF, 0x26BF},   {0x26C6, 0x26CD},   {0x26CF, 0x26D3},   {0x26D5, 0x26E1},
      {0x26E3, 0x26E3},   {0x26E8, 0x26E9},   {0x26EB, 0x26F1},   {0x26F4, 0x26F4},   {0x26F6, 0x26F9},
      {0x26FB, 0x26FC},   {0x26FE, 0x26FF},   {0x273D, 0x273D},   {0x2776, 0x277F},   {0x2B56, 0x2B59},
      {0x3248, 0x324F},   {0xFFFD, 0xFFFD},   {0x1F100, 0x1F10A}, {0x1F110, 0x1F12D}, {0x1F130, 0x1F169},
      {0x1F170, 0x1F18D}, {0x1F18F, 0x1F190}, {0x1F19B, 0x1F1AC}};
  const Range* end = std::end(kAmbiguous);
  // Finds the first range that ends at or after c, which works only while the table stays sorted
  // and its ranges do not overlap. For U+00A5 that is {0xA7, 0xA8}; it begins after c, so the
  // answer is no.
  const Range* r =
      std::lower_bound(std::begin(kAmbiguous), end, c, [](const Range& range, char32_t x) { return range.last < x; });
  return r != end && c >= r->first;
}

// Writes the shortest form and does not check c, so surrogates are encoded like other values.
// U+3042 becomes E3 81 82: 3 from the top bits, then 1 and 2 from the two groups of six.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Returns the bytes used. 0 means empty or cut short, with *c left alone, so a caller can wait for
// more; a malformed sequence gives U+FFFD and uses one byte. Overlong forms and surrogates pass
// here and are refused by decode_utf8_strict.
size_t decode_utf8(std::string_view s, char32_t* c) {
  if (s.empty()) return 0;
  uint8_t b = static_cast<uint8_t>(s[0]);
  size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0) {
    *c = 0xFFFD;
    return 1;
  }
  if (length == 1) {
    *c = b;
    return 1;
  }
  // The mask keeps the payload bits of the first byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four.
  char32_t value = b & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    // Reached only when the bytes so far fit, so E3 81 is incomplete while E3 41 is malformed.
    if (i >= s.size()) return 0;
    uint8_t t = static_cast<uint8_t>(s[i]);
    if ((t & 0xC0) != 0x80) {
      *c = 0xFFFD;
      // Only the first byte is used up, so the byte that broke the sequence is decoded afresh as
      // the start of the next character.
      return 1;
    }
    value = value << 6 | (t & 0x3F);
  }
  *c = value;
  return length;
}

size_t decode_utf8_strict(std::string_view s, char32_t* c) {
  char32_t value = 0;
  const size_t used = decode_utf8(s, &value);
  // A genuine U+FFFD takes three bytes, so a length of 1 marks the decoder's own error value.
  if (used == 0 || (used == 1 && value == 0xFFFD)) return 0;
  // The smallest value that needs each length, indexed by the length. C0 80 decodes to 0 in two
  // bytes, is below 0x80 and is refused as overlong.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[used] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *c = value;
  return used;
}

// Gives one or two bytes, lead first, or an empty string when there is no Shift-JIS form. Escape
// characters are not handled here; append_lossless_sjis takes them out before it calls this.
std::string sjis_of(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c >= 0xFF61 && c <= 0xFF9F) return std::string(1, static_cast<char>(0xA1 + (c - 0xFF61)));
  if (c > 0xFFFF) return {};
  // A two-step lookup: the high byte of c picks a block and the low byte the entry in it. The
  // check above keeps the high byte within 0xFF.
  const uint16_t code = kCp932Blocks[kCp932BlockOf[c >> 8]][c & 0xFF];
  if (code == 0) return {};
  if (code < 0x100) return std::string(1, static_cast<char>(code));
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

std::string utf8_to_sjis(std::string_view utf8, char replacement) {
  if (ascii(utf8)) return std::string(utf8);
  std::string out;
  while (!utf8.empty()) {
    char32_t c = 0;
    const size_t used = decode_utf8_strict(utf8, &c);
    if (used == 0) {
      out += replacement;
      // Moves on by a single byte, so a character cut after two of its three bytes yields two
      // replacements, while a well-formed character without a Shift-JIS form yields one.
      utf8.remove_prefix(1);
      continue;
    }
    utf8.remove_prefix(used);
    const std::string bytes = sjis_of(c);
    if (bytes.empty())
      out += replacement;
    else
      out += bytes;
  }
  return out;
}

std::string sjis_to_utf8(std::string_view sjis) {
  std::string out;
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto b = static_cast<uint8_t>(sjis[i]);
    if (sjis::is_lead(b) && i + 1 < sjis.size()) {
      // The second byte is consumed whatever it is, so a pair without a character gives one '?'
      // for both bytes. A lead at the very end of the string falls through to the last branch.
      const char32_t c = pair_char(b, static_cast<uint8_t>(sjis[++i]));
      if (c != 0)
        append_utf8(out, c);
      else
        out += '?';
    } else if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (sjis::is_half_width_kana(b)) {
      append_utf8(out, static_cast<char32_t>(0xFF61 + (b - 0xA1)));
    } else {
      out += '?';
    }
  }
  return out;
}

std::optional<std::string> utf8_to_sjis_strict(std::string_view utf8) {
  if (ascii(utf8)) return std::string(utf8);
  std::string out;
  while (!utf8.empty()) {
    char32_t c = 0;
    const size_t used = decode_utf8_strict(utf8, &c);
    if (used == 0) return std::nullopt;
    const std::string bytes = sjis_of(c);
    if (bytes.empty()) return std::nullopt;
    out += bytes;
    utf8.remove_prefix(used);
  }
  return out;
}

std::optional<std::string> sjis_to_utf8_strict(std::string_view sjis) {
  if (ascii(sjis)) return std::string(sjis);
  std::string out;
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto b = static_cast<uint8_t>(sjis[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (sjis::is_half_width_kana(b)) {
      append_utf8(out, static_cast<char32_t>(0xFF61 + (b - 0xA1)));
    } else if (sjis::is_lead(b) && i + 1 < sjis.size()) {
      const char32_t c = pair_char(b, static_cast<uint8_t>(sjis[++i]));
      if (c == 0) return std::nullopt;
      append_utf8(out, c);
    } else {
      // Reached by a lead byte at the end of the string and by bytes that are neither ASCII, kana
      // nor lead.
      return std::nullopt;
    }
  }
  return out;
}

namespace {

// The lossless UTF-8 of sjis, appended to out.
void append_lossless_utf8(std::string& out, std::string_view sjis) {
  const std::vector<char32_t>& exact = exact_pairs();
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto b = static_cast<uint8_t>(sjis[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (sjis::is_half_width_kana(b)) {
      append_utf8(out, static_cast<char32_t>(0xFF61 + (b - 0xA1)));
    } else if (sjis::is_lead(b) && i + 1 < sjis.size() && sjis::is_trail(static_cast<uint8_t>(sjis[i + 1]))) {
      const auto t = static_cast<uint8_t>(sjis[++i]);
      const char32_t c = exact[pair_index(b, t)];
      // A pair that would not come back as itself travels as one escape holding both bytes. Its
      // value is at least 0x8000, so it cannot be mistaken for the escape of a single byte.
      append_utf8(out, c != 0 ? c : kByteEscapeBase + (static_cast<char32_t>(b) << 8 | t));
    } else {
      // Only this byte is escaped; what follows a lead without a valid trail is looked at on its
      // own in the next round.
      append_utf8(out, kByteEscapeBase + b);
    }
  }
}

}  // namespace

std::string sjis_to_utf8_lossless(std::string_view sjis) {
  std::string out;
  // Sized for pairs that grow from two bytes to three; kana grow from one to three, and the string
  // then reallocates.
  out.reserve(sjis.size() * 3 / 2);
  append_lossless_utf8(out, sjis);
  return out;
}

namespace {

// The bytes the lossless way back writes for c (an escape as its code);
// false when Shift-JIS has none.
bool append_lossless_sjis(std::string& out, char32_t c) {
  // Escapes must be tested first, since sjis_of does not know them. Offset 0x8540 writes the bytes
  // 85 40, and offset 0x85 writes the single byte 85.
  if (c >= kByteEscapeBase && c <= kByteEscapeBase + 0xFFFF) {
    const char32_t code = c - kByteEscapeBase;
    if (code >= 0x100) out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
    return true;
  }
  if (c < 0x80) {
    out += static_cast<char>(c);
    return true;
  }
  const std::string bytes = sjis_of(c);
  out += bytes;
  return !bytes.empty();
}

}  // namespace

std::optional<std::string> utf8_to_sjis_lossless(std::string_view utf8, std::string* error) {
  return utf8_to_sjis_lossless(utf8, error, nullptr);
}

// Stops at the first character it cannot convert and returns no partial text. Both error and stop
// may be null, and on success neither is written.
std::optional<std::string> utf8_to_sjis_lossless(std::string_view utf8, std::string* error, Utf8Stop* stop) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const size_t used = decode_utf8_strict(utf8.substr(i), &c);
    if (used == 0 || !append_lossless_sjis(out, c)) {
      char message[96];
      if (used == 0)
        std::snprintf(message, sizeof message, "not UTF-8 at byte %zu", i);
      else
        std::snprintf(message, sizeof message, "U+%04X at byte %zu has no Shift-JIS form", static_cast<unsigned>(c), i);
      if (error) *error = message;
      // A character of 0 means that the bytes were not UTF-8. This is unambiguous, because a real
      // U+0000 converts and never stops the loop.
      if (stop) *stop = Utf8Stop{i, used == 0 ? 0 : c};
      return std::nullopt;
    }
    i += used;
  }
  return out;
}

// Finds the start of the character whose Shift-JIS form covers sjis_offset. In "aあb" offset 2 is
// the second byte of あ, so the result is 1. An offset past the end gives the length of utf8, and
// text that cannot be converted ends the search where it begins.
size_t utf8_offset_of(std::string_view utf8, size_t sjis_offset) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = 0;
    const size_t used = decode_utf8_strict(utf8.substr(i), &c);
    if (used == 0 || !append_lossless_sjis(out, c) || out.size() > sjis_offset) break;
    i += used;
  }
  return i;
}

std::string sjis_to_utf8_lossless(std::string_view sjis, const Utf8Style& style) {
  if (style.forms == UnicodeForms::kCp932 && !style.lf_line_ends) return sjis_to_utf8_lossless(sjis);
  // Runs without a line end or a character of two forms go through whole.
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  // Start of the bytes not yet written. It moves only to character boundaries, so a flush never
  // splits a pair.
  size_t run = 0;
  for (size_t i = 0; i < sjis.size();) {
    const auto b = static_cast<uint8_t>(sjis[i]);
    // Only a CR directly before an LF is dropped; a lone CR stays in the run.
    if (b == '\r' && style.lf_line_ends && i + 1 < sjis.size() && sjis[i + 1] == '\n') {
      append_lossless_utf8(out, sjis.substr(run, i - run));
      run = ++i;  // the LF is the next run's first byte
      continue;
    }
    if (sjis::is_lead(b) && i + 1 < sjis.size() && sjis::is_trail(static_cast<uint8_t>(sjis[i + 1]))) {
      // The lead test below spares most pairs the table search; it also means that an entry of
      // kDualForms with another lead than 0x81 would not be found.
      const auto code = static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(sjis[i + 1]));
      if (style.forms == UnicodeForms::kJis && b == 0x81)
        for (const DualForm& d : kDualForms)
          if (d.sjis == code) {
            append_lossless_utf8(out, sjis.substr(run, i - run));
            append_utf8(out, d.jis);
            run = i + 2;
            break;
          }
      // Steps over both bytes, since a trail byte can have the value of a lead and would otherwise
      // be paired with the byte after it.
      i += 2;
      continue;
    }
    ++i;
  }
  // Writes what is left after the last special case, which may be nothing.
  append_lossless_utf8(out, sjis.substr(run));
  return out;
}

}  // namespace pc98
