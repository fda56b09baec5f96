// Text from floppies made safe for the web: HTML escaping (every character
// that could end a text or an attribute, control bytes and bytes that are
// no UTF-8 replaced by visible ones), CSV fields, and URL query encoding.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skdisk::serve {

// s as HTML text or as the value of a quoted attribute.
std::string html(std::string_view s);
// s as one CSV field (RFC 4180), a leading = + - @ defused for spreadsheets.
std::string csv_field(std::string_view s);
// s percent-encoded for a URL query (all but the unreserved characters).
std::string url_encoded(std::string_view s);
// "?a=1&b=2" of the non-empty values (empty when none).
std::string query_string(const std::vector<std::pair<std::string, std::string>>& params);

}  // namespace skdisk::serve
