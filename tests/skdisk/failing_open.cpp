/*
 * Stands in for open and open64, which both go through one helper that either fails with EIO or
 * calls the next definition of the same name. The path to fail is shared state under a mutex, set
 * by fail_next_open and compared as text, so another spelling of the same file does not match.
 */
#include "tests/skdisk/failing_open.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace {

std::mutex g_lock;
std::string g_path;  // empty: nothing to fail

bool fails_now(const char* path, int flags) {
  if ((flags & O_NONBLOCK) != 0) return false;
  const std::lock_guard<std::mutex> hold(g_lock);
  if (g_path.empty() || g_path != path) return false;
  // Cleared under the same lock as the comparison, so exactly one open fails even when several
  // threads try the path.
  g_path.clear();
  return true;
}

using OpenFunction = int (*)(const char*, int, ...);

int open_through(const char* name, const char* path, int flags, va_list args) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) mode = static_cast<mode_t>(va_arg(args, int));
  if (fails_now(path, flags)) {
    errno = EIO;
    return -1;
  }
  const auto real = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, name));
  return real(path, flags, mode);
}

}  // namespace

namespace skdisk_test {

void fail_next_open(const std::string& path) {
  const std::lock_guard<std::mutex> hold(g_lock);
  g_path = path;
}

}  // namespace skdisk_test

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = open_through("open", path, flags, args);
  va_end(args);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = open_through("open64", path, flags, args);
  va_end(args);
  return fd;
}
