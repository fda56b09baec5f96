// JSON text for skdisk's machine-readable output: strings escaped as
// RFC 8259 asks (the text is UTF-8 already).
#pragma once

#include <string>
#include <string_view>

namespace skdisk {

// s as a JSON string, quotes included.
std::string json_string(std::string_view s);

}  // namespace skdisk
