// Whole fixed-size files over the DOS layer.
#include <cstddef>

#include "pc98/dos.h"
#include "toolkit/strutil.h"

int file_read_all(const char* path, void* buffer, size_t n) {
  int handle = 0;
  if (pc98::dos_open(path, pc98::kOpenRead, &handle) != 0) return 0;
  size_t done = 0;
  int r = pc98::dos_read(handle, buffer, n, &done);
  pc98::dos_close(handle);
  return r == 0 && done == n ? 1 : 0;
}

int file_write_all(const char* path, const void* buffer, size_t n) {
  int handle = 0;
  if (pc98::dos_create(path, pc98::dos_attr::kNormal, &handle) != 0) return 0;
  size_t done = 0;
  int r = pc98::dos_write(handle, buffer, n, &done);
  int c = pc98::dos_close(handle);
  return r == 0 && c == 0 && done == n ? 1 : 0;
}
