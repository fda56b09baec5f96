#include "skdisk/text_input.h"

namespace skdisk {

std::optional<EndMark> find_end_mark(std::string_view text) {
  const size_t at = text.find('\x1A');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view after = text.substr(at + 1);
  const bool padding = after.find_first_not_of(std::string_view("\x1A\0", 2)) == std::string_view::npos;
  return EndMark{at, padding ? 0 : after.size()};
}

}  // namespace skdisk
