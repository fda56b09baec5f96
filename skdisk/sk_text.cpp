/*
 * Converts between Shift-JIS and UTF-8 so that the same bytes come back. SjisToUtf8 walks the
 * bytes and looks each pair up in a table of the pairs that survive the round trip; a pair without
 * an entry is written as kEscapeBase plus its code. Utf8ToSjis takes those code points apart again
 * and asks the host's converter for what is neither ASCII nor half-width katakana. The table is
 * built when the first pair is met and only read afterwards.
 */
#include "skdisk/sk_text.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "pc98/text/charset.h"

namespace skdisk {

namespace {

bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// A first byte covers two JIS rows, and a second byte from 9Fh on means the even one. 88 9F gives
// (88h - 70h) * 2 = 30h and 9Fh - 7Eh = 21h, so 3021h; 83 41 gives 25h and 22h. Second bytes from
// 80h to 9Eh lose one more, since 7Fh is never used.
uint16_t SjisToJis(unsigned s1, unsigned s2) {
  unsigned j1 = (s1 - (s1 >= 0xE0 ? 0xB0 : 0x70)) * 2 - (s2 < 0x9F ? 1 : 0);
  unsigned j2 = s2 < 0x9F ? s2 - (s2 >= 0x80 ? 0x20 : 0x1F) : s2 - 0x7E;
  return static_cast<uint16_t>(j1 << 8 | j2);
}

// The character of each pair that comes back as the same pair (0 for the
// others), built once: the host's converter is not shared between threads,
// and extract converts in several.
class PairChars {
 public:
  PairChars() : chars_(0x80 * 0x100, 0) {
    for (unsigned s1 = 0x81; s1 <= 0xFC; ++s1) {
      if (!IsLead(static_cast<uint8_t>(s1))) continue;
      for (unsigned s2 = 0x40; s2 <= 0xFC; ++s2) {
        if (!IsTrail(static_cast<uint8_t>(s2))) continue;
        const uint16_t jis = SjisToJis(s1, s2);
        const char32_t c = pc98::jis_char(static_cast<uint8_t>(jis >> 8), static_cast<uint8_t>(jis));
        if (c == 0) continue;
        // Two pairs can stand for one character; only the one the encoder gives back is kept, as
        // the other would return as different bytes.
        const std::string back = pc98::sjis_of(c);
        if (back.size() == 2 && static_cast<uint8_t>(back[0]) == s1 && static_cast<uint8_t>(back[1]) == s2)
          chars_[(s1 - 0x80) << 8 | s2] = c;
      }
    }
  }
  char32_t operator()(uint8_t s1, uint8_t s2) const { return chars_[static_cast<size_t>((s1 - 0x80) << 8 | s2)]; }

 private:
  std::vector<char32_t> chars_;
};

const PairChars& PairChar() {
  static const PairChars table;
  return table;
}

}  // namespace

std::string SjisToUtf8(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto b = static_cast<uint8_t>(sjis[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    if (b >= 0xA1 && b <= 0xDF) {
      pc98::append_utf8(out, static_cast<char32_t>(0xFF61 + (b - 0xA1)));
      continue;
    }
    if (IsLead(b) && i + 1 < sjis.size() && IsTrail(static_cast<uint8_t>(sjis[i + 1]))) {
      const auto t = static_cast<uint8_t>(sjis[i + 1]);
      const char32_t c = PairChar()(b, t);
      pc98::append_utf8(out, c != 0 ? c : kEscapeBase + (static_cast<char32_t>(b) << 8 | t));
      ++i;
      continue;
    }
    // Only one byte is used up here, so a lead byte with a bad second byte leaves that one to be
    // read by itself.
    pc98::append_utf8(out, kEscapeBase + b);
  }
  return out;
}

std::optional<std::string> Utf8ToSjis(std::string_view utf8, std::string* error) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t c = 0;
    const size_t used = pc98::decode_utf8(utf8.substr(i), &c);
    char buf[96];
    // A real U+FFFD takes three bytes, so the same character out of a single byte marks malformed
    // input.
    if (used == 0 || (c == 0xFFFD && used == 1)) {
      std::snprintf(buf, sizeof buf, "not UTF-8 at byte %zu", i);
      if (error) *error = buf;
      return std::nullopt;
    }
    if (c >= kEscapeBase && c <= kEscapeBase + 0xFFFF) {
      const auto code = static_cast<uint32_t>(c - kEscapeBase);
      // U+F00EB gives the single byte EB, U+FEBE8 the two bytes EB E8.
      if (code >= 0x100) out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code & 0xFF));
    } else if (c >= 0xFF61 && c <= 0xFF9F) {
      out.push_back(static_cast<char>(0xA1 + (c - 0xFF61)));
    } else {
      const std::string s = pc98::sjis_of(c);
      if (s.empty()) {
        std::snprintf(buf, sizeof buf, "U+%04X at byte %zu has no Shift-JIS form", static_cast<unsigned>(c), i);
        if (error) *error = buf;
        return std::nullopt;
      }
      out += s;
    }
    i += used;
  }
  return out;
}

}  // namespace skdisk
