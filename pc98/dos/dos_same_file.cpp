// Same-file test through the host's device and inode numbers.
#include "pc98/dos/dos_same_file.h"

#include <sys/stat.h>

#include <string>

#include "pc98/dos/dos.h"

namespace pc98 {

bool dos_same_file(const char* path_a, const char* path_b) {
  std::string a, b;
  if (dos_host_path(path_a, false, &a) != 0 || dos_host_path(path_b, false, &b) != 0) return false;
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace pc98
