#include "skdisk/catalog/run_lock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace skdisk::catalog {

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
}

bool RunLock::acquire(const std::string& path, const std::function<void()>& waiting, std::string* error) {
  // flock, not fcntl: SQLite's record locks on the same file stay apart.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    *error = errno == EISDIR ? kDirectoryNotCatalogue : std::strerror(errno);
    return false;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) {
    waiting();
    int rc;
    while ((rc = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {}
    if (rc == 0) return true;
  }
  *error = std::string("cannot lock: ") + std::strerror(errno);
  ::close(fd_);
  fd_ = -1;
  return false;
}

}  // namespace skdisk::catalog
