// What put makes of a text file before it is encoded: the end mark 1Ah and
// what stands after it, a UTF-8 byte order mark.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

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

}  // namespace skdisk
