// Character sets of the screen and of typed text: what a text VRAM code word
// shows as Unicode, and the conversions between Shift-JIS (CP932) and the
// host's UTF-8.  The JIS table is built once, on first use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc98 {

// The character of a single-byte code (a VRAM word below 0x100): ASCII,
// half-width katakana and the PC-98 semigraphic set.  Codes without a glyph
// (control codes, 0x7F, 0xA0) answer a blank.
char32_t single_byte_char(uint8_t code);

// The character of JIS X 0208 row j1 (0x21..0x9F, NEC and IBM extension rows
// included), cell j2 (0x21..0x7E); 0 when CP932 has none.  Rows 0x29..0x2B,
// the PC-98's half-width rows, answer their narrow characters.
char32_t jis_char(uint8_t j1, uint8_t j2);

// Whether a terminal gives c two columns (East Asian wide and full-width).
// Characters of ambiguous width count as narrow, as terminals show them.
bool is_wide(char32_t c);

// UTF-8 of one character, appended to out.
void append_utf8(std::string& out, char32_t c);

// Decodes one UTF-8 character from the front of s; answers the bytes used
// (0 when s starts with an incomplete sequence) and sets *c (U+FFFD for a
// malformed byte, which uses one byte).
size_t decode_utf8(std::string_view s, char32_t* c);

// Shift-JIS bytes of one character; empty when CP932 has no code for it.
std::string sjis_of(char32_t c);

// Whole-text conversions; a character with no equivalent becomes '?'.
std::string utf8_to_sjis(std::string_view utf8);
std::string sjis_to_utf8(std::string_view sjis);

}  // namespace pc98
