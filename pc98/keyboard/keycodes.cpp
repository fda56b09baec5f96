#include "pc98/keyboard/keycodes.h"

#include <cctype>

namespace pc98::key {

// PC-98 main keyboard scan codes by the character on the key (unshifted
// and shifted share one scan code).
uint8_t scan_code_of(char ch) {
  unsigned char c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(ch)));
  static constexpr const char* kRow1 = "1234567890-^\\";  // 01h..0Dh
  static constexpr const char* kRow1Shift = "!\"#$%&'() =`|";
  static constexpr const char* kRow2 = "QWERTYUIOP@[";  // 10h..1Bh
  static constexpr const char* kRow2Shift = "          ~{";
  static constexpr const char* kRow3 = "ASDFGHJKL;:]";  // 1Dh..28h
  static constexpr const char* kRow3Shift = "          *}";
  static constexpr const char* kRow4 = "ZXCVBNM,./_";  // 29h..33h
  static constexpr const char* kRow4Shift = "       <>? ";
  struct Row {
    const char* keys;
    const char* shifted;
    uint8_t first;
  };
  static constexpr Row kRows[] = {
      {kRow1, kRow1Shift, 0x01}, {kRow2, kRow2Shift, 0x10}, {kRow3, kRow3Shift, 0x1D}, {kRow4, kRow4Shift, 0x29}};
  if (c == ' ') return 0x34;
  for (const Row& row : kRows)
    for (int i = 0; row.keys[i]; ++i)
      if (row.keys[i] == c || (row.shifted[i] != ' ' && row.shifted[i] == c))
        return static_cast<uint8_t>(row.first + i);
  if (c == '+') return 0x26;  // shifted ';'
  return 0;
}

uint16_t key_of_char(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  switch (c) {
    case 0x1B: return kEsc;
    case 0x08: return kBs;
    case 0x09: return kTab;
    case 0x0D: return kRet;
    default: break;
  }
  if (c >= 1 && c <= 26) {  // CTRL+letter: the letter's scan code
    uint8_t scan = scan_code_of(static_cast<char>('A' + c - 1));
    return static_cast<uint16_t>(scan << 8 | c);
  }
  if (c >= 0x80) return c;  // Shift-JIS and kana bytes come without a key
  return static_cast<uint16_t>(scan_code_of(ch) << 8 | c);
}

}  // namespace pc98::key
