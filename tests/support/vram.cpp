/*
 * Turns cells of text memory back into Shift-JIS bytes, so that tests can compare the screen with
 * string literals.
 */
#include "tests/support/vram.h"

#include "toolkit/screen.h"

namespace test {

std::string row_text(int row, int first, int count) {
  std::string out;
  for (int c = first; c < first + count && c < 80; ++c) {
    uint16_t w = code_at(c, row);
    if (w == 0) {
      out += ' ';
    } else if (w < 0x100) {
      out += static_cast<char>(w);
    } else if ((w & 0x80) == 0) {  // left half of a two-byte character
      // The low byte holds the JIS row less 0x20, the high byte the cell: 0x4114 gives 0x3441.
      uint16_t jis = static_cast<uint16_t>(((w & 0x7F) + 0x20) << 8 | (w >> 8));
      uint16_t sjis = jis_to_sjis(jis);
      out += static_cast<char>(sjis >> 8);
      out += static_cast<char>(sjis & 0xFF);
    }
  }
  return out;
}

}  // namespace test
