// JSON text for skdisk's machine-readable output: strings escaped as
// RFC 8259 asks.  Bytes that are no UTF-8 (a host path in another
// encoding) become U+F00XX, the suite's lossless form of a byte.
#pragma once

#include <string>
#include <string_view>

namespace skdisk {

// s as a JSON string, quotes included.
std::string json_string(std::string_view s);

}  // namespace skdisk
