// In-process runs of skdisk and direct edits of a test image's cylinder 0
// and files, for the skdisk tests; scratch directories and whole-file
// helpers come from tests/support/files.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "skfloppy/volume.h"
#include "tests/support/files.h"

namespace skdisk_test {

struct RunResult {
  int code;
  std::string out;
  std::string err;
};
RunResult sk(const std::vector<std::string>& args);

// Reads cylinder 0 of the image, hands it to edit in readable form and
// writes it back; false when the image cannot be read or written.
bool edit_index(const std::string& image, const std::function<void(skfloppy::IndexImage)>& edit);
// Adds the raw bytes as the SK file display_name through the library's writer.
bool add_raw(const std::string& image, const std::string& display_name, const std::vector<uint8_t>& data);

}  // namespace skdisk_test
