/*
 * Makes strings fit for a terminal, checks UTF-8 one character at a time and pairs counts with
 * nouns, keeping no state between calls.
 */
#include "skdisk/wording.h"

#include <cstdint>
#include <cstdio>

#include "pc98/text/charset.h"

namespace skdisk {

std::string visible(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  char code[8];
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    // C1 controls are U+0080..U+009F, C2 80..C2 9F in UTF-8.
    const bool c1 = c == 0xC2 && i + 1 < utf8.size() && static_cast<uint8_t>(utf8[i + 1]) >= 0x80 &&
                    static_cast<uint8_t>(utf8[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) {
      // The ++i consumes the second byte of a C1 pair, so C2 9B comes out as the four characters
      // \x9b.
      std::snprintf(code, sizeof code, "\\x%02x", c1 ? static_cast<uint8_t>(utf8[++i]) : c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool is_utf8(std::string_view text) {
  while (!text.empty()) {
    char32_t c = 0;
    // A length of 0 means malformed; empty text never gets here and counts as well-formed.
    const size_t n = pc98::decode_utf8_strict(text, &c);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

std::string counted(size_t n, std::string_view singular, std::string_view plural) {
  // Zero takes the plural: counted(0, "file") gives "0 files".
  std::string noun(n == 1 ? singular : plural.empty() ? std::string(singular) + "s" : plural);
  return std::to_string(n) + " " + noun;
}

}  // namespace skdisk
