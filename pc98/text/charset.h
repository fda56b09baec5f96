// Character sets of the screen and of typed text: what a text VRAM code word
// shows as Unicode, and the conversions between Shift-JIS (CP932) and the
// host's UTF-8 - lossy, strict and lossless.  The tables are built once, on
// first use; every call is safe from several threads at once.
#pragma once

#include <cstdint>
#include <optional>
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

// Whether c is of East Asian ambiguous width: one column in most terminals,
// two where the terminal is set to draw such characters wide (box drawing,
// arrows, ■, Greek and Cyrillic letters ...).
bool is_ambiguous(char32_t c);

// UTF-8 of one character, appended to out.
void append_utf8(std::string& out, char32_t c);

// Decodes one UTF-8 character from the front of s; answers the bytes used
// (0 when s starts with an incomplete sequence) and sets *c (U+FFFD for a
// malformed byte, which uses one byte).
size_t decode_utf8(std::string_view s, char32_t* c);

// The same as the host's converter takes it: 0 for a malformed, overlong
// or cut-short sequence, a surrogate or a value past U+10FFFF.
size_t decode_utf8_strict(std::string_view s, char32_t* c);

// Shift-JIS bytes of one character; empty when CP932 has no code for it.
std::string sjis_of(char32_t c);

// Lossy: a character with no equivalent, a byte that is no character and a
// lead byte cut short become one replacement each (a Shift-JIS pair that
// is no character, one '?').
std::string utf8_to_sjis(std::string_view utf8, char replacement = '?');
std::string sjis_to_utf8(std::string_view sjis);

// Strict: nullopt when any byte does not convert (malformed or overlong
// UTF-8, a character CP932 has no code for, a byte or pair that is no
// CP932 character).
std::optional<std::string> utf8_to_sjis_strict(std::string_view utf8);
std::optional<std::string> sjis_to_utf8_strict(std::string_view sjis);

// Lossless: every character that comes back as the same bytes becomes that
// character; a byte or pair with none (mark codes, user-defined and
// unassigned codes, a lone lead byte) becomes the private-use character
// kByteEscapeBase + its code (byte XX: U+F00XX, pair HHLL: U+FHHLL), which
// the way back turns into the same bytes.  The way back answers nullopt
// for bytes that are no UTF-8 or a character Shift-JIS cannot write, and
// then says which and where in *error (when given).
inline constexpr char32_t kByteEscapeBase = 0xF0000;
std::string sjis_to_utf8_lossless(std::string_view sjis);
std::optional<std::string> utf8_to_sjis_lossless(std::string_view utf8, std::string* error = nullptr);

// Where the way back stopped: the byte offset in the UTF-8, and the
// character Shift-JIS cannot write (0 when the bytes there are no UTF-8).
struct Utf8Stop {
  size_t offset = 0;
  char32_t c = 0;
};
std::optional<std::string> utf8_to_sjis_lossless(std::string_view utf8, std::string* error, Utf8Stop* stop);

// The offset in utf8 of the character whose Shift-JIS bytes (as the
// lossless way back writes them) start at or cover sjis_offset.
size_t utf8_offset_of(std::string_view utf8, size_t sjis_offset);

// The Shift-JIS characters with two Unicode forms: kCp932 writes the forms
// of Windows' code page 932 (U+FF5E wave dash ...), kJis those of JIS X 0208
// (U+301C ...).  The way back takes either form for the same character.
enum class UnicodeForms : uint8_t { kCp932, kJis };
struct DualForm {
  uint16_t sjis;
  char32_t cp932, jis;
};
inline constexpr DualForm kDualForms[] = {
    {0x815C, 0x2015, 0x2014},  // dash
    {0x8160, 0xFF5E, 0x301C},  // wave dash
    {0x8161, 0x2225, 0x2016},  // double vertical line
    {0x817C, 0xFF0D, 0x2212},  // minus
    {0x8191, 0xFFE0, 0x00A2},  // cent
    {0x8192, 0xFFE1, 0x00A3},  // pound
    {0x81CA, 0xFFE2, 0x00AC},  // not
};

// How UTF-8 text is written: the forms of the characters above, and CR LF
// kept (the DOS line end) or written as LF.
struct Utf8Style {
  UnicodeForms forms = UnicodeForms::kCp932;
  bool lf_line_ends = false;
};
// Lossless, in that style; the way back is utf8_to_sjis_lossless, which
// reads either line end as it stands (LF stays LF).
std::string sjis_to_utf8_lossless(std::string_view sjis, const Utf8Style& style);

}  // namespace pc98
