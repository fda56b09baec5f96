// Shift-JIS text to UTF-8 and back without loss.  Every character with a
// Unicode equivalent becomes that character (ASCII and control codes as
// they are, half-width katakana U+FF61-U+FF9F).  A byte or a Shift-JIS pair
// with none - the converter's mark codes, external characters, user-defined
// codes, a lone lead byte - becomes the private-use code point
// U+F0000 + its code: a single byte XX is U+F00XX, a pair HHLL is U+FHHLL.
// The way back turns those code points into the same bytes again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace skdisk {

inline constexpr char32_t kEscapeBase = 0xF0000;

// Safe to call from several threads at once.
std::string SjisToUtf8(std::string_view sjis);
// nullopt with a message naming the character and its byte offset when the
// text is no UTF-8 or holds a character that Shift-JIS cannot write.
// One thread at a time (it uses the host's converter).
std::optional<std::string> Utf8ToSjis(std::string_view utf8, std::string* error);

}  // namespace skdisk
