/*
 * Finds where a text ends and words the messages that say why a text could not be converted or
 * encoded. sjis_of_utf8_input drops the byte order mark, keeps its length as origin and converts
 * the rest; a stop there is worded by conversion_failure. A later refusal by the encoder goes to
 * encode_failure, which maps its Shift-JIS offset back into the UTF-8. Both take their positions
 * from utf8_position, and the Utf8Input is a view, so the user's text must still be alive when a
 * message is made.
 */
#include "skdisk/text_input.h"

#include <cstdint>
#include <cstdio>

#include "pc98/text/sjis.h"

namespace skdisk {

namespace {

// Two digits up to FFh and four above: 0x41 gives "41h", 0x8140 gives "8140h".
std::string hex_code(unsigned code) {
  char text[12];
  std::snprintf(text, sizeof text, code > 0xFF ? "%04Xh" : "%02Xh", code);
  return text;
}

std::string unicode_name(char32_t c) {
  char text[12];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// The character of a Shift-JIS code for a message; empty when it has none
// worth showing (no character, a user-defined code, a control code).
std::string shown_character(uint16_t code) {
  std::string sjis(1, static_cast<char>(code & 0xFF));
  // The lead byte is the high half, so 8140h becomes the bytes 81h 40h.
  if (code > 0xFF) sjis = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  const auto utf8 = pc98::sjis_to_utf8_strict(sjis);
  if (!utf8 || utf8->empty()) return {};
  char32_t c = 0;
  pc98::decode_utf8(*utf8, &c);
  if (c <= 0x20 || c == 0x7F || (c >= 0xE000 && c <= 0xF8FF)) return {};
  return *utf8;
}

}  // namespace

std::optional<EndMark> find_end_mark(std::string_view text) {
  const size_t at = text.find('\x1A');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view after = text.substr(at + 1);
  // The length 2 keeps the NUL in the set; as a plain C string the set would end after 1Ah. One
  // other byte makes everything after the mark count: "AB", 1Ah, "CD" gives offset 2 and
  // text_after 2, while "AB", 1Ah, NUL gives text_after 0.
  const bool padding = after.find_first_not_of(std::string_view("\x1A\0", 2)) == std::string_view::npos;
  return EndMark{at, padding ? 0 : after.size()};
}

std::string utf8_position(const Utf8Input& input, size_t offset) {
  const std::string_view text = input.text.substr(0, offset);
  size_t line = 1, column = 1;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\r' || text[i] == '\n') {
      // The LF is looked for in input.text, not in the cut text, so an offset between CR and LF
      // still counts the pair as one line end.
      i += text[i] == '\r' && i + 1 < input.text.size() && input.text[i + 1] == '\n' ? 2 : 1;
      ++line;
      column = 1;
      continue;
    }
    char32_t c = 0;
    const size_t used = pc98::decode_utf8(text.substr(i), &c);
    // When nothing decodes, the rest up to offset counts as one column and the loop ends.
    i += used == 0 ? text.size() - i : used;
    ++column;
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
         std::to_string(input.origin + offset) + ")";
}

std::string conversion_failure(const Utf8Input& input, const pc98::Utf8Stop& stop) {
  const std::string where = utf8_position(input, stop.offset);
  // A nonzero c is a whole character without a code; zero means the bytes themselves are broken.
  if (stop.c != 0) {
    std::string character;
    pc98::append_utf8(character, stop.c);
    return where + ": " + character + " (" + unicode_name(stop.c) + ") is not in JIS X 0208";
  }
  // The bytes of the broken sequence: its first and the continuation bytes
  // after it.
  std::string bytes;
  // Four bytes are the longest UTF-8 sequence. E3 81 41 is shown as "E3 81", since 41 is no
  // continuation byte.
  for (size_t i = stop.offset; i < input.text.size() && i < stop.offset + 4; ++i) {
    const auto b = static_cast<uint8_t>(input.text[i]);
    if (i > stop.offset && (b & 0xC0) != 0x80) break;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", b);
    if (!bytes.empty()) bytes += ' ';
    bytes += hex;
  }
  return where + ": malformed UTF-8 (" + bytes + ")";
}

std::string encode_failure(const SkEncodeError& e, std::string_view sjis, const Utf8Input* utf8) {
  std::string where = "line " + std::to_string(e.line) + " (byte " + std::to_string(e.offset) + ")";
  char32_t c = 0;
  if (utf8) {
    const size_t at = pc98::utf8_offset_of(utf8->text, e.offset);
    where = utf8_position(*utf8, at);
    pc98::decode_utf8(utf8->text.substr(at), &c);
  }
  const std::string code = hex_code(e.code);
  const std::string character = shown_character(e.code);
  switch (e.kind) {
    case SkEncodeError::kNotShiftJis: {
      // A lead byte at the very end of the text has no trail byte, so it is no pair and is
      // reported as no Shift-JIS.
      const bool pair = e.offset + 1 < sjis.size() && pc98::sjis::is_lead(static_cast<uint8_t>(sjis[e.offset])) &&
                        pc98::sjis::is_trail(static_cast<uint8_t>(sjis[e.offset + 1]));
      if (!pair) return where + ": no Shift-JIS text (" + code + ")";
      // A character of Shift-JIS outside the rows of JIS X 0208 (IBM's
      // extension, the user-defined codes).
      if (utf8 && c < pc98::kByteEscapeBase) {
        std::string typed;
        pc98::append_utf8(typed, c);
        return where + ": " + typed + " (" + unicode_name(c) + ") is not in JIS X 0208";
      }
      return where + ": " + (character.empty() ? "" : character + " ") + "(" + code + ") is not in JIS X 0208";
    }
    case SkEncodeError::kUnmapped:
      return where + ": a character the code table does not hold (" +
             (character.empty() ? "" : "\"" + character + "\", ") + code + ")";
    default: return where + ": a mark code without its digits";
  }
}

std::optional<std::string> sjis_of_utf8_input(std::string_view utf8, Utf8Input* input, std::string* why) {
  *input = Utf8Input{utf8, 0};
  if (input->text.starts_with(kUtf8ByteOrderMark)) {
    input->text.remove_prefix(kUtf8ByteOrderMark.size());
    // Offsets from here on count from after the mark; origin adds its three bytes back, so a stop
    // at offset 0 is reported as byte 3.
    input->origin = kUtf8ByteOrderMark.size();
  }
  pc98::Utf8Stop stop;
  auto sjis = pc98::utf8_to_sjis_lossless(input->text, nullptr, &stop);
  // *why is written only on failure, but *input is filled either way, ready for encode_failure.
  if (!sjis) *why = conversion_failure(*input, stop);
  return sjis;
}

}  // namespace skdisk
