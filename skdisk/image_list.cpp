/*
 * Reads a list of image paths, one a line, from a named file or from the given input stream.
 */
#include "skdisk/image_list.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace skdisk {

namespace {

bool read_lines(std::istream& in, std::vector<std::string>* paths) {
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths->push_back(line);
  }
  // getline also sets the fail bit at a normal end, so only bad() tells a read error. A last line
  // without LF still counts.
  return !in.bad();
}

}  // namespace

bool read_image_list(const std::string& source, std::istream& standard_input, std::vector<std::string>* paths,
                     std::string* error) {
  if (source == "-") {
    // New paths are added behind those already in the vector, and those read before an error stay
    // there.
    if (read_lines(standard_input, paths)) return true;
    *error = "standard input cannot be read";
    return false;
  }
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    *error = source + ": " + std::strerror(errno);
    return false;
  }
  if (read_lines(in, paths)) return true;
  *error = source + ": cannot be read";
  return false;
}

}  // namespace skdisk
