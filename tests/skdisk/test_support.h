// Scratch directories, in-process runs of skdisk and direct edits of a
// test image's cylinder 0 and files, for the skdisk tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "skfloppy/volume.h"

namespace skdisk_test {

class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string operator/(const std::string& name) const { return (dir_ / name).string(); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

struct RunResult {
  int code;
  std::string out;
  std::string err;
};
RunResult sk(const std::vector<std::string>& args);

std::string slurp(const std::string& path);
void spit(const std::string& path, const std::string& bytes);

// Reads cylinder 0 of the image, hands it to edit in readable form and
// writes it back; false when the image cannot be read or written.
bool edit_index(const std::string& image, const std::function<void(skfloppy::IndexImage)>& edit);
// Adds the raw bytes as the SK file display_name through the library's writer.
bool add_raw(const std::string& image, const std::string& display_name, const std::vector<uint8_t>& data);

}  // namespace skdisk_test
