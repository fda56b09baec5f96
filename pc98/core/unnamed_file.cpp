/*
 * Creates a file without a directory entry, then links it in through /proc/self/fd.
 */
#include "pc98/core/unnamed_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace pc98 {

int open_unnamed_file(const std::string& dir, mode_t mode) {
  static const bool kProcNamesFiles = ::access("/proc/self/fd", F_OK) == 0;
  if (!kProcNamesFiles) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

bool name_unnamed_file(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // The /proc entry is a symbolic link; without AT_SYMLINK_FOLLOW linkat would take the link
  // itself.
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace pc98
