/*
 * Stands in for syncfs: while an atomic counter is above zero, each call takes one from it and
 * fails with EIO; otherwise the call goes on to the C library.
 */
#include "tests/skdisk/failing_flush.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> g_failures{0};

}  // namespace

namespace skdisk_test {

void fail_next_flushes(int count) { g_failures = count; }

}  // namespace skdisk_test

extern "C" int syncfs(int fd) {
  for (int left = g_failures; left > 0;) {
    // A failed exchange reloads left, so two threads never use up the same count.
    if (g_failures.compare_exchange_weak(left, left - 1)) {
      errno = EIO;
      return -1;
    }
  }
  using SyncfsFunction = int (*)(int);
  static const auto kReal = reinterpret_cast<SyncfsFunction>(dlsym(RTLD_NEXT, "syncfs"));
  return kReal(fd);
}
