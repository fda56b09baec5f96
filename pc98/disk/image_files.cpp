/*
 * Path splitting and POSIX file calls whose failures come back as false, with the reason in errno
 * or in an optional message. Reads and writes go by offset (pread, pwrite), so the descriptor's
 * own position is neither used nor moved.
 */
#include "pc98/disk/image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace pc98::image_files {

bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

bool fail_host(std::string* error, const std::string& what, int e) {
  if (error) *error = what + ": " + std::strerror(e);
  // Set last, since strerror and the string building may change errno on the way.
  errno = e;
  return false;
}

std::string parent_dir(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
// "/d/a.img" with ".x" gives "/d/.a.img.x"; a bare "a.img" gives "./.a.img.x".
std::string beside(const std::string& path, const char* suffix) {
  return parent_dir(path) + "/." + base_name(path) + suffix;
}

bool write_all(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the caller to report.
      if (w == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

bool read_all(int fd, std::vector<uint8_t>* out) {
  out->clear();
  struct stat st {};
  // The size only saves reallocations: the loop ends at the first read of 0 bytes, whatever fstat
  // said.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out->reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[1 << 16];
  for (uint64_t at = 0;;) {
    const ssize_t r = ::pread(fd, buf, sizeof buf, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    out->insert(out->end(), buf, buf + r);
    at += static_cast<uint64_t>(r);
  }
}

void sync_dir(const std::string& dir) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace pc98::image_files
