// What put makes of a text file before it is encoded: the end mark 1Ah and
// what stands after it, a UTF-8 byte order mark, and the messages that say
// where a text cannot be converted or encoded (line, column and byte of the
// file as the user has it).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pc98/text/charset.h"
#include "sktext/sk_text_encoder.h"

namespace skdisk {

// The first 1Ah of a text: its offset, and the bytes after it that are
// text (0 when only more 1Ah and NUL follow, a DOS file's padding).
struct EndMark {
  size_t offset = 0;
  size_t text_after = 0;
};
std::optional<EndMark> find_end_mark(std::string_view text);

// The byte order mark EF BB BF at the start of UTF-8 text.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// UTF-8 input as put converts it: the text after a byte order mark, and the
// mark's length (the offset of text in the file).
struct Utf8Input {
  std::string_view text;
  size_t origin = 0;
};

// "line L, column C (byte B)" of the character at offset in input.text:
// lines end at CR LF, LF or CR; columns count characters; the byte counts
// from the start of the file.
std::string utf8_position(const Utf8Input& input, size_t offset);

// Why UTF-8 input does not convert to Shift-JIS, with its position.
std::string conversion_failure(const Utf8Input& input, const pc98::Utf8Stop& stop);

// UTF-8 text as put reads it: a byte order mark at the start dropped (it
// says only that the text is UTF-8) and the rest converted to Shift-JIS
// losslessly; *input describes the text converted (a view into utf8).
// nullopt with why (its place in the text) when it does not convert.
std::optional<std::string> sjis_of_utf8_input(std::string_view utf8, Utf8Input* input, std::string* why);

// Why the Shift-JIS text sjis does not encode, with its position: in sjis
// itself ("line L (byte B)"), or in utf8 when the text came from there.
std::string encode_failure(const SkEncodeError& e, std::string_view sjis, const Utf8Input* utf8);

}  // namespace skdisk
