// The host names extract and get give what they write: names read off an
// image become single host file names inside the chosen directory, never
// a path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace skdisk {

// The host name of a DOS copy name read off an image (Shift-JIS): UTF-8,
// "/" "\" and control bytes replaced by "_", a name that would be hidden
// (a leading dot: ".", ".." among them) or is empty prefixed with "_".
std::string safe_host_name(std::string_view sjis_name);

// Each image's directory inside dir, named by its file name without the
// extension; two images of the same name get "-2", "-3"...
std::vector<std::filesystem::path> image_directories(const std::vector<std::string>& images,
                                                     const std::filesystem::path& dir);

}  // namespace skdisk
