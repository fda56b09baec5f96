#include "skdisk/json.h"

#include <cstdint>
#include <cstdio>

#include "pc98/text/charset.h"

namespace skdisk {

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x80) {
      // A byte that is no UTF-8 (a host path in another encoding) would make
      // the whole record unreadable: it takes the suite's lossless form.
      char32_t ch = 0;
      const size_t used = pc98::decode_utf8_strict(s.substr(i), &ch);
      if (used == 0) {
        pc98::append_utf8(out, pc98::kByteEscapeBase + b);
        ++i;
      } else {
        out.append(s.substr(i, used));
        i += used;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
    } else {
      out.push_back(c);
    }
    ++i;
  }
  return out + "\"";
}

}  // namespace skdisk
