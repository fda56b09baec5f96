/*
 * Carries text from Shift-JIS to UTF-8 and back, byte for byte. On the way out each non-ASCII
 * character is converted back as a test, and one that fails is packed into a code point made of
 * its bytes; the way back unpacks that range before trying the normal table. Both directions
 * depend on the same kEscapeBase.
 */
#include "pc98/dos/editor_text.h"

#include "pc98/text/charset.h"

namespace pc98 {

namespace {

constexpr char32_t kEscapeBase = 0xF0000;

bool lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool trail_byte(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The Unicode character of one Shift-JIS character when it comes back as
// the same bytes; 0 otherwise.
char32_t exact_char(std::string_view bytes) {
  const std::string u = sjis_to_utf8(bytes);
  char32_t c = 0;
  // ASCII is never passed in, so '?' can only be a substitute. Comparing the bytes also rejects a
  // second code for the same Unicode character.
  if (decode_utf8(u, &c) != u.size() || c == U'?' || c == 0xFFFD) return 0;
  return sjis_of(c) == bytes ? c : 0;
}

}  // namespace

std::string editor_utf8_of_sjis(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto b = static_cast<uint8_t>(sjis[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      continue;
    }
    if (lead_byte(b) && i + 1 < sjis.size() && trail_byte(static_cast<uint8_t>(sjis[i + 1]))) {
      const std::string_view pair = sjis.substr(i, 2);
      const char32_t c = exact_char(pair);
      append_utf8(out, c ? c : kEscapeBase + (static_cast<char32_t>(b) << 8 | static_cast<uint8_t>(sjis[i + 1])));
      ++i;
      continue;
    }
    // A lead byte without a valid trail is escaped alone and the next byte is read afresh: 81h 20h
    // becomes U+F0081 and a space.
    const char32_t c = b >= 0xA1 && b <= 0xDF ? exact_char(sjis.substr(i, 1)) : 0;
    append_utf8(out, c ? c : kEscapeBase + b);
  }
  return out;
}

std::optional<std::string> editor_sjis_of_utf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t c = 0;
    const size_t used = decode_utf8(utf8, &c);
    if (used == 0 || (c == 0xFFFD && utf8.substr(0, used) != "\xEF\xBF\xBD")) return std::nullopt;
    utf8.remove_prefix(used);
    if (c >= kEscapeBase && c < kEscapeBase + 0x10000) {
      const char32_t code = c - kEscapeBase;
      // Pairs start at 8140h, so the size tells the length: 81ADh gives two bytes, 0081h one.
      if (code >= 0x100) out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
      continue;
    }
    const std::string bytes = sjis_of(c);
    if (bytes.empty()) return std::nullopt;
    out += bytes;
  }
  return out;
}

}  // namespace pc98
