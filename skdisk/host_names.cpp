/*
 * Derives host file and directory names from names on an image and from image paths, keeping each
 * a single path component.
 */
#include "skdisk/host_names.h"

#include <cstdint>
#include <set>

#include "pc98/text/charset.h"

namespace skdisk {

std::string safe_host_name(std::string_view sjis_name) {
  std::string name = pc98::sjis_to_utf8_lossless(sjis_name);
  for (char& c : name) {
    const auto b = static_cast<uint8_t>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) c = '_';
  }
  // Runs after the replacement, on the final first character; ".." becomes "_..".
  if (name.empty() || name.front() == '.') name.insert(name.begin(), '_');
  return name;
}

std::vector<std::filesystem::path> image_directories(const std::vector<std::string>& images,
                                                     const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> targets;
  std::set<std::string> taken;
  for (const std::string& image : images) {
    std::string stem = std::filesystem::path(image).stem().string();  // a host name already
    if (stem.empty() || stem == "." || stem == "..") stem.insert(stem.begin(), '_');
    std::string name = stem;
    // Counts up until the name is free, generated names included: images a, a and a-2 get a, a-2
    // and a-2-2.
    for (int n = 2; taken.count(name); ++n) name = stem + "-" + std::to_string(n);
    taken.insert(name);
    targets.push_back(dir / name);
  }
  return targets;
}

}  // namespace skdisk
