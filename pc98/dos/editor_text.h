// The text of a file handed to a UTF-8 editor and taken back: Shift-JIS to
// UTF-8 and back without losing a byte.  A Shift-JIS character that has no
// Unicode form (the mark codes of the SK converter, unassigned codes, lone
// bytes) travels as a private-use character of plane 15 that names its
// bytes, U+F0000 + code, and comes back as those bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pc98 {

std::string editor_utf8_of_sjis(std::string_view sjis);
// nullopt when the text holds a character that Shift-JIS cannot write (or
// bytes that are no UTF-8).
std::optional<std::string> editor_sjis_of_utf8(std::string_view utf8);

}  // namespace pc98
