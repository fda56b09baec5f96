/*
 * Walks a Shift-JIS text byte by byte and appends one or more 16-bit words for each character,
 * carrying an open class from a mark to the characters after it. encode() drives everything: it
 * refreshes the plain-word table when the code table's revision has moved, tries that table first
 * for double-byte characters outside a class, and leaves the rest to the mark branches or
 * word_of(). word_of() asks the code table and fills a class's word list the first time it needs
 * it. A word of 0 means "no word" throughout, and bit 15 marks a gaiji that encode() must spell
 * out in digits.
 */
#include "sktext/sk_text_encoder.h"

#include <string>

#include "pc98/text/sjis.h"
#include "sktext/sk_text_decoder.h"

namespace {

// ASCII 20h-7Eh and the half-width katakana A1h-DFh.
bool is_single_byte_char(unsigned b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF); }

int hex_value(unsigned b) {
  if (b >= '0' && b <= '9') return static_cast<int>(b - '0');
  if (b >= 'A' && b <= 'F') return static_cast<int>(b - 'A' + 10);
  if (b >= 'a' && b <= 'f') return static_cast<int>(b - 'a' + 10);
  return -1;
}

// The open class a mark opens (1-3), or closes (-1..-3); 0 for no class mark.
int class_mark(uint16_t code) {
  switch (code) {
    case sk_mark::kOpenA: return 1;
    case sk_mark::kOpenB: return 2;
    case sk_mark::kOpenC: return 3;
    case sk_mark::kCloseA: return -1;
    case sk_mark::kCloseB: return -2;
    case sk_mark::kCloseC: return -3;
    default: return 0;
  }
}

// The words of the second digit set for "1".."9".
constexpr std::array<uint16_t, 9> kDigitSet2 = {0x231B, 0x231C, 0x231D, 0x231E, 0x231F, 0x2301, 0x2302, 0x2303, 0x2304};

}  // namespace

// Scans upward and keeps every match, so when several words of a class share a character,
// word_of() finds the lowest one first. The cell limit of 7Fh is the one word_of() applies to
// table entries.
void SkTextEncoder::build_class_words(int cls) {
  class_built_[static_cast<size_t>(cls)] = true;
  auto& list = class_words_[static_cast<size_t>(cls)];
  for (unsigned w = 0x0100; w < 0x4000; ++w) {
    if ((w & 0xFF) > 0x7F || sk_word_class(static_cast<uint16_t>(w)) != cls) continue;
    const SkCharacter ch = table_.character(static_cast<uint16_t>(w));
    if (ch.kind != SkCharacter::kNone) list.push_back({ch.code, static_cast<uint16_t>(w)});
  }
}

// Must run before encode() indexes plain_words_. Gaiji and characters without a word stay 0, which
// sends them down the full path, where they are spelled out or reported.
void SkTextEncoder::build_plain_words() {
  plain_revision_ = table_.revision();
  plain_words_.assign(0xEB00 - 0x8100, 0);
  for (unsigned lead = 0x81; lead < 0xEB; ++lead) {
    if (!pc98::sjis::is_lead(static_cast<uint8_t>(lead))) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (!pc98::sjis::is_trail(static_cast<uint8_t>(trail))) continue;
      const uint16_t code = pc98::sjis::to_jis(static_cast<uint16_t>(lead << 8 | trail));
      const unsigned j1 = code >> 8, j2 = code & 0xFF;
      if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) continue;
      const uint16_t word = word_of(code, 0);
      if ((word & 0x8000) == 0) plain_words_[(lead << 8 | trail) - 0x8100] = word;
    }
  }
}

// An entry already in the open class, or a gaiji entry, skips the list search. When the class has
// no word for the character, the table's own word is used instead of failing.
uint16_t SkTextEncoder::word_of(uint16_t code, int open_class) {
  const uint16_t entry = table_.entry(jis_to_sk_offset(code));
  if (open_class != 0 && (entry & 0x8000) == 0 && sk_word_class(entry) != open_class) {
    // Inside a class bracket the character stands for a word of that class.
    if (!class_built_[static_cast<size_t>(open_class)]) build_class_words(open_class);
    for (const ClassWord& cw : class_words_[static_cast<size_t>(open_class)])
      if (cw.code == code) return cw.word;
  }
  if (entry & 0x8000) {
    const int n = entry & 0x7FFF;
    // Bit 15 stays set in the result, so the caller can tell a gaiji number from a plain word.
    return n >= kGaijiFirst && n <= kGaijiLast ? entry : 0;
  }
  // Only SK codes proper (row 1-63, cell 0-127) are words of a text.
  const unsigned row = entry >> 8, cell = entry & 0xFF;
  return row >= 1 && row <= 63 && cell <= 0x7F ? entry : 0;
}

SkEncodeError SkTextEncoder::encode(std::span<const uint8_t> text, std::vector<uint16_t>& words) {
  words.clear();
  words.reserve(text.size() / 2 + 1);
  if (plain_words_.empty() || plain_revision_ != table_.revision()) build_plain_words();
  SkEncodeError error;
  int open = 0;
  size_t line_start = 0;
  size_t tab_columns = 0;  // columns of the line's TABs beyond their own byte
  // Takes the offset where the character or mark began, not the current i, and empties words so
  // that no partial result gets out.
  const auto fail = [&](SkEncodeError::Kind kind, size_t at) {
    error.kind = kind;
    error.offset = at;
    error.code = text[at];
    if (pc98::sjis::is_lead(text[at]) && at + 1 < text.size())
      error.code = static_cast<uint16_t>(text[at] << 8 | text[at + 1]);
    words.clear();
    return error;
  };
  size_t i = 0;
  while (i < text.size()) {
    const unsigned b = text[i];
    const size_t at = i;
    if (b == 0x1A) {
      if (!pass_end_marks_) break;
      ++i;
      continue;
    }
    if (b == 0x0D || b == 0x0A) {
      // CR LF, and a lone CR or LF as well, ends a line.
      i += (b == 0x0D && i + 1 < text.size() && text[i + 1] == 0x0A) ? 2 : 1;
      words.push_back(kSkLineEnd);
      // A class left open does not reach into the next line.
      open = 0;
      ++error.line;
      line_start = i;
      tab_columns = 0;
      continue;
    }
    if (b == 0x09) {
      // The blank is repeated as a single word, so one that is missing or a gaiji cannot fill a
      // TAB.
      const uint16_t blank = word_of(' ', open);
      if (blank == 0 || (blank & 0x8000)) return fail(SkEncodeError::kUnmapped, at);
      const size_t column = at - line_start + tab_columns;
      const size_t width = kSkTabStop - column % kSkTabStop;
      words.insert(words.end(), width, blank);
      // The TAB's own byte is already counted in at - line_start. For "ab", TAB, "c", TAB: the
      // first TAB is at column 2, gives 6 blanks and adds 5; the second is at 4 + 5 = 9 and gives
      // 7, reaching column 16.
      tab_columns += width - 1;
      ++i;
      continue;
    }
    if (b == 0x00) {  // the converter's filler byte
      ++i;
      continue;
    }
    uint16_t code = static_cast<uint16_t>(b);
    if (pc98::sjis::is_lead(static_cast<uint8_t>(b))) {
      if (i + 1 >= text.size() || !pc98::sjis::is_trail(text[i + 1])) return fail(SkEncodeError::kNotShiftJis, at);
      const auto sjis = static_cast<uint16_t>(b << 8 | text[i + 1]);
      i += 2;
      if (open == 0 && b < 0xEB) {
        if (const uint16_t word = plain_words_[sjis - 0x8100u]; word != 0) {
          words.push_back(word);
          continue;
        }
      }
      if (const int mark = class_mark(sjis); mark != 0) {
        // Classes do not nest: an opening mark replaces the open class, and any closing mark ends
        // it, whichever class it names.
        open = mark > 0 ? mark : 0;
        continue;
      }
      if (sjis == sk_mark::kUnmapped) {
        // i already stands past the mark, so the four digits are text[i] to text[i + 3]; "2A7f"
        // gives 0x2A7F, written without asking the table.
        if (i + 4 > text.size()) return fail(SkEncodeError::kBadMark, at);
        unsigned word = 0;
        for (int k = 0; k < 4; ++k) {
          const int v = hex_value(text[i + static_cast<size_t>(k)]);
          if (v < 0) return fail(SkEncodeError::kBadMark, at);
          word = word << 4 | static_cast<unsigned>(v);
        }
        i += 4;
        words.push_back(static_cast<uint16_t>(word));
        continue;
      }
      if (sjis == sk_mark::kDigitSet1 || sjis == sk_mark::kDigitSet2) {
        if (i >= text.size() || text[i] < '1' || text[i] > '9') return fail(SkEncodeError::kBadMark, at);
        const unsigned d = text[i++] - '1';
        // "3" gives 0x2313 in the first set and 0x231D in the second, whose words are not
        // consecutive and so need the array.
        words.push_back(sjis == sk_mark::kDigitSet1 ? static_cast<uint16_t>(0x2311 + d) : kDigitSet2[d]);
        continue;
      }
      code = pc98::sjis::to_jis(sjis);
      const unsigned j1 = code >> 8, j2 = code & 0xFF;
      if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) return fail(SkEncodeError::kNotShiftJis, at);
    } else {
      ++i;
      // Control bytes below 20h not handled above pass this test, and the table decides whether
      // they have a word.
      if (!is_single_byte_char(b) && b >= 0x20) return fail(SkEncodeError::kNotShiftJis, at);
    }
    const uint16_t word = word_of(code, open);
    if (word == 0) return fail(SkEncodeError::kUnmapped, at);
    if (word & 0x8000) {
      words.push_back(kSkGaijiStart);
      // Decimal digits without leading zeros: gaiji 123 becomes 0x300F, 0x2031, 0x2032, 0x2033.
      for (char c : std::to_string(word & 0x7FFF)) words.push_back(static_cast<uint16_t>(kSkDigitZero + (c - '0')));
    } else {
      words.push_back(word);
    }
  }
  words.push_back(kSkEndCode);
  return error;
}

// Two bytes per word, in the order SkWordSource joins them: 0x300F becomes 30h, 0Fh.
std::vector<uint8_t> sk_word_bytes(std::span<const uint16_t> words) {
  std::vector<uint8_t> bytes(words.size() * 2);
  for (size_t i = 0; i < words.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(words[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(words[i] & 0xFF);
  }
  return bytes;
}
