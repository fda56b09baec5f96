// The modification times of files written from an image's labels.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace skdisk {

// The modification time of a file written from a label dated yymmdd:
// 00:00 local time of that day (seconds since the epoch); nullopt when the
// label's date is no date, and the file keeps the time of writing.
std::optional<int64_t> label_mtime(std::string_view yymmdd);

}  // namespace skdisk
