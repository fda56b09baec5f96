// Whole files over the DOS layer.
#include <cstddef>
#include <cstring>
#include <string>

#include "pc98/dos/dos_file.h"
#include "toolkit/strutil.h"

int file_read_all(const char* path, void* buffer, size_t n) {
  std::string bytes;
  if (pc98::dos_read_file(path, &bytes, n) != 0 || bytes.size() != n) return 0;
  std::memcpy(buffer, bytes.data(), n);
  return 1;
}

int file_read_whole(const char* path, std::vector<uint8_t>* bytes) {
  return pc98::dos_read_file(path, bytes) == 0 ? 1 : 0;
}

int file_write_all(const char* path, const void* buffer, size_t n) {
  // Named only once whole and flushed: a file cut short is never left.
  return pc98::dos_write_file(path, std::string_view(static_cast<const char*>(buffer), n)) == 0 ? 1 : 0;
}
