// Whole files over the DOS layer.
#include <array>
#include <cstddef>

#include "pc98/dos/dos.h"
#include "toolkit/strutil.h"

int file_read_all(const char* path, void* buffer, size_t n) {
  int handle = 0;
  if (pc98::dos_open(path, pc98::kOpenRead, &handle) != 0) return 0;
  size_t done = 0;
  int r = pc98::dos_read(handle, buffer, n, &done);
  pc98::dos_close(handle);
  return r == 0 && done == n ? 1 : 0;
}

int file_read_whole(const char* path, std::vector<uint8_t>* bytes) {
  int handle = -1;
  if (pc98::dos_open(path, pc98::kOpenRead, &handle) != 0) return 0;
  bytes->clear();
  bool ok = true;
  std::array<uint8_t, 4096> block;
  for (;;) {
    size_t done = 0;
    if (pc98::dos_read(handle, block.data(), block.size(), &done) != 0) {
      ok = false;
      break;
    }
    if (done == 0) break;
    bytes->insert(bytes->end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(done));
  }
  return pc98::dos_close(handle) == 0 && ok ? 1 : 0;
}

int file_write_all(const char* path, const void* buffer, size_t n) {
  int handle = 0;
  // Named only once whole and flushed: a file cut short is never left.
  if (pc98::dos_create_whole(path, pc98::dos_attr::kNormal, &handle) != 0) return 0;
  size_t done = 0;
  int r = pc98::dos_write(handle, buffer, n, &done);
  int c = pc98::dos_close(handle);
  return r == 0 && c == 0 && done == n ? 1 : 0;
}
