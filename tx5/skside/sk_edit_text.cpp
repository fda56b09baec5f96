/*
 * Cuts, compares and checks DOS text around its 1Ah end mark. The comparison cuts both texts at
 * the mark and turns their line ends into LF, while the check walks the uncut bytes and returns
 * the first fault with its line. The message is built from that fault, so it is only for a result
 * that holds one.
 */
#include "tx5/skside/sk_edit_text.h"

#include <cstdio>

namespace {

constexpr char kEndMark = 0x1A;

}  // namespace

std::string_view sk_text_before_end_mark(std::string_view converted) {
  return converted.substr(0, converted.find(kEndMark));
}

namespace {

std::string with_plain_line_ends(std::string_view text) {
  text = sk_text_before_end_mark(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

bool sk_same_text(std::string_view a, std::string_view b) { return with_plain_line_ends(a) == with_plain_line_ends(b); }

SkEditedTextFault sk_check_edited_text(std::string_view saved) {
  int line = 1;
  for (size_t i = 0; i < saved.size(); ++i) {
    const char b = saved[i];
    if (b == kEndMark) {
      if (saved.find_first_not_of(kEndMark, i) != std::string_view::npos)
        return {SkEditedTextFault::kEndMarkInside, line};
      break;
    }
    if (b == '\0') return {SkEditedTextFault::kNulByte, line};
    // Line ends count as the write-back counts them: CR LF, a lone CR or LF.
    if (b == '\n' || (b == '\r' && (i + 1 >= saved.size() || saved[i + 1] != '\n'))) ++line;
  }
  return {};
}

std::string sk_edited_text_message(const SkEditedTextFault& fault) {
  char text[120];
  if (fault.kind == SkEditedTextFault::kEndMarkInside)
    std::snprintf(text, sizeof text, "%d 行目に終了コード(1Ah)があり、その後が書き込めません <ESC>中止", fault.line);
  else
    std::snprintf(text, sizeof text, "%d 行目にNULコードがあります. 書き込めません <ESC>中止", fault.line);
  return text;
}
