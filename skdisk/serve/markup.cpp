/*
 * Encodes text for the places it is put into on the web: HTML, CSV and URL queries. Each function
 * makes one pass over the bytes and returns a new string, and query_string builds on url_encoded.
 * The encodings are not interchangeable: a link inside a page is first built with query_string and
 * then passed through html.
 */
#include "skdisk/serve/markup.h"

#include <cstdint>
#include <cstdio>

#include "pc98/text/charset.h"

namespace skdisk::serve {

std::string html(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b >= 0x80) {
      char32_t ch = 0;
      // A sequence that does not decode gives 0 and moves on by a single byte, so reading picks up
      // again at the next valid character: byte FF followed by "a" becomes U+FFFD and "a".
      const size_t used = pc98::decode_utf8_strict(s.substr(i), &ch);
      // C1 controls and noncharacters are no text in HTML either.
      const bool unfit =
          used == 0 || (ch >= 0x80 && ch < 0xA0) || (ch >= 0xFDD0 && ch <= 0xFDEF) || (ch & 0xFFFE) == 0xFFFE;
      if (unfit)
        out += "\xEF\xBF\xBD";  // U+FFFD
      else
        out.append(s.substr(i, used));
      i += used == 0 ? 1 : used;
      continue;
    }
    switch (b) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\t':
      case '\n': out.push_back(static_cast<char>(b)); break;
      default:
        // Control characters shown as their pictures (U+2400...), DEL as U+2421.
        if (b < 0x20 || b == 0x7F)
          pc98::append_utf8(out, b == 0x7F ? 0x2421 : 0x2400 + b);
        else
          out.push_back(static_cast<char>(b));
    }
    ++i;
  }
  return out;
}

std::string csv_field(std::string_view s) {
  std::string out = "\"";
  // The apostrophe goes inside the quotes, so =1+1 becomes "'=1+1" and a spreadsheet takes it as
  // text.
  if (!s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@')) out += '\'';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Works byte by byte, so a space becomes %20 and a character of two UTF-8 bytes becomes two
// escapes.
std::string url_encoded(std::string_view s) {
  std::string out;
  for (char c : s) {
    const auto b = static_cast<uint8_t>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    }
  }
  return out;
}

std::string query_string(const std::vector<std::pair<std::string, std::string>>& params) {
  std::string out;
  for (const auto& [key, value] : params) {
    // Skipping empty values lets callers list each parameter they know: an empty year and volume
    // "x y" give "?volume=x%20y".
    if (value.empty()) continue;
    out += out.empty() ? "?" : "&";
    out += key + "=" + url_encoded(value);
  }
  return out;
}

}  // namespace skdisk::serve
