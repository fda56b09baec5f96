// How skdisk words what it writes for people: text read off an image made
// safe for a terminal, and counts with their nouns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace skdisk {

// Text for a terminal: each control character (C0, DEL, C1) as \xHH, so
// that a name read off an image cannot move the cursor, retitle the window
// or clear the screen.  Other text is left as it is.
std::string visible(std::string_view utf8);

// Whether text is well-formed UTF-8.
bool is_utf8(std::string_view text);

// "1 match", "2 matches": n and the noun in the number it takes (plural:
// when it is not the noun and "s").
std::string counted(size_t n, std::string_view singular, std::string_view plural = {});

}  // namespace skdisk
