// The byte rules of Shift-JIS text: which bytes open and close a two-byte
// character, JIS X 0208 codes to Shift-JIS and back, upper-casing of the
// ASCII letters that leaves second bytes alone, and cutting a text without
// splitting a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pc98::sjis {

// First bytes of two-byte characters: 81h..9Fh and E0h..FCh.
constexpr bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// Second bytes: 40h..FCh without 7Fh.
constexpr bool is_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
// Half-width katakana and their punctuation, one byte each.
constexpr bool is_half_width_kana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

// The JIS X 0208 code (row << 8 | cell) of the Shift-JIS pair lead << 8 |
// trail.  Leads from A0h on count as the upper block (E0h..).
constexpr uint16_t to_jis(uint16_t code) {
  int row = code >> 8, cell = code & 0xFF;
  row -= row < 0xA0 ? 0x70 : 0xB0;
  row <<= 1;
  if (cell >= 0x80) --cell;
  if (cell >= 0x9E) {
    cell -= 0x5E;
  } else {
    --row;
  }
  cell -= 0x1F;
  return static_cast<uint16_t>((row & 0xFF) << 8 | (cell & 0xFF));
}

// The Shift-JIS pair of the JIS X 0208 code row << 8 | cell; rows above 5Eh
// go to the upper block (E0h..).
constexpr uint16_t from_jis(uint16_t code) {
  int row = code >> 8, cell = code & 0xFF;
  int trail = (row & 1) ? cell + 0x1F : cell + 0x7D;
  if (trail >= 0x7F) ++trail;
  int lead = (row + 1) / 2 + (row <= 0x5E ? 0x70 : 0xB0);
  return static_cast<uint16_t>((lead & 0xFF) << 8 | (trail & 0xFF));
}

// Upper-cases the ASCII letters of s in place; a lead byte takes the byte
// after it along unchanged.
constexpr void upcase_ascii(std::span<char> s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (is_lead(b)) {
      ++i;
    } else if (b >= 'a' && b <= 'z') {
      s[i] = static_cast<char>(b - 'a' + 'A');
    }
  }
}

// The length of the longest front of s of at most limit bytes that ends on
// a character boundary.  A lead byte at the very end is a character of its
// own.
constexpr size_t fit(std::string_view s, size_t limit) {
  size_t i = 0;
  while (i < s.size()) {
    const size_t step = is_lead(static_cast<uint8_t>(s[i])) && i + 1 < s.size() ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return i;
}

}  // namespace pc98::sjis
