// SK text encoding, the inverse of the converter's decoding: a Shift-JIS
// DOS text becomes a stream of 16-bit SK code words.  Characters go through
// the JIS-to-SK part of the code table (a gaiji entry as a 0x300F reference
// with its decimal number in digit words), CR LF becomes the line end
// 0x1000, the class marks bring their characters back to that class's SK
// words, the unmapped-code mark with four hexadecimal digits and the two
// digit marks come back as the words they stand for, a TAB becomes blanks
// up to the next stop of eight columns (a column a byte, counted from the
// start of the line), and an end code follows the text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codetable/code_table.h"

// Why a text cannot be encoded; offset and line (1-based) say where, code
// what stands there: the byte, or the Shift-JIS pair as lead << 8 | trail.
struct SkEncodeError {
  enum Kind : uint8_t {
    kNone,
    kNotShiftJis,  // a byte outside Shift-JIS, or a lead byte without its trail
    kUnmapped,     // a character without a JIS-to-SK entry
    kBadMark,      // a mark code without the digits that belong to it
  };
  Kind kind = kNone;
  size_t offset = 0;
  int line = 1;
  uint16_t code = 0;
  explicit operator bool() const { return kind != kNone; }
};

inline constexpr uint16_t kSkLineEnd = 0x1000;
inline constexpr uint16_t kSkEndCode = 0xFFFF;
inline constexpr uint16_t kSkGaijiStart = 0x300F;
inline constexpr uint16_t kSkDigitZero = 0x2030;
inline constexpr size_t kSkTabStop = 8;

class SkTextEncoder {
 public:
  explicit SkTextEncoder(const CodeTable& table) : table_(table) {}

  // Encodes text up to its end or its first 0x1A; on success words holds the
  // SK words followed by the end code.  On failure words is left empty.
  SkEncodeError encode(std::span<const uint8_t> text, std::vector<uint16_t>& words);
  // With pass set, a 0x1A is dropped and the text after it encoded too.
  void pass_end_marks(bool pass) { pass_end_marks_ = pass; }

 private:
  // The SK word of a character (JIS X 0208 code, or a byte below 100h)
  // inside the open class (0 none), or 0 when it has none.
  uint16_t word_of(uint16_t code, int open_class);
  void build_class_words(int cls);
  void build_plain_words();

  const CodeTable& table_;
  bool pass_end_marks_ = false;
  // Per class: the SK words of that class with their character, for texts
  // whose table sends the character to a word of another class.
  struct ClassWord {
    uint16_t code;  // the character as SkCharacter::code
    uint16_t word;
  };
  std::array<std::vector<ClassWord>, 4> class_words_{};
  std::array<bool, 4> class_built_{};
  // Outside a class: the word of each double-byte character with a lead
  // byte below EBh (no mark has one), by Shift-JIS code - 8100h; 0 where
  // the full path decides (no word, a gaiji).  Built for one table revision.
  std::vector<uint16_t> plain_words_;
  uint32_t plain_revision_ = 0;
};

// The words as the bytes of an SK file, high byte first.
std::vector<uint8_t> sk_word_bytes(std::span<const uint16_t> words);
