/*
 * Moves whole files between memory and the handle calls of dos.h. Reading collects chunks until
 * the end, the limit or an error; writing relies on dos_create_whole, which names the file at the
 * close.
 */
#include "pc98/dos/dos_file.h"

#include <algorithm>
#include <array>

#include "pc98/dos/dos.h"

namespace pc98 {

namespace {

// A failed open leaves *bytes as it was; a failed read leaves the bytes got before it.
template <typename Bytes>
int read_into(const char* path, Bytes* bytes, size_t limit) {
  int handle = -1;
  if (int r = dos_open(path, kOpenRead, &handle)) return r;
  bytes->clear();
  std::array<char, 16384> chunk;
  int result = 0;
  while (bytes->size() < limit) {
    size_t done = 0;
    // With a limit of 20000 the first request is 16384 bytes and the second 3616.
    result = dos_read(handle, chunk.data(), std::min(chunk.size(), limit - bytes->size()), &done);
    if (result != 0 || done == 0) break;
    bytes->insert(bytes->end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(done));
  }
  dos_close(handle);  // nothing was written: the bytes read stand
  return result;
}

}  // namespace

int dos_read_file(const char* path, std::string* bytes, size_t limit) { return read_into(path, bytes, limit); }
int dos_read_file(const char* path, std::vector<uint8_t>* bytes, size_t limit) { return read_into(path, bytes, limit); }

int dos_write_file(const char* path, std::string_view bytes, uint8_t attributes) {
  int handle = -1;
  if (int r = dos_create_whole(path, attributes, &handle)) return r;
  size_t done = 0;
  const int written = dos_write(handle, bytes.data(), bytes.size(), &done);
  // Closed even after a failed write, to release the handle; the write's error is then reported
  // first.
  const int closed = dos_close(handle);
  if (written != 0) return written;
  if (closed != 0) return closed;
  return done == bytes.size() ? 0 : dos_err::kAccessDenied;
}

}  // namespace pc98
