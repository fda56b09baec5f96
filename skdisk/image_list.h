// The list of images a verb works on: its arguments, or the lines of a
// file (--files-from FILE, "-" for standard input) when the list is longer
// than a command line.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace skdisk {

// One path a line; empty lines are skipped, a CR before the LF is dropped.
// False with the reason when the file cannot be read.
bool read_image_list(const std::string& source, std::istream& standard_input, std::vector<std::string>* paths,
                     std::string* error);

}  // namespace skdisk
