// Whole DOS files: read at once, and written whole - the file gets its
// name (replacing the one there) only once complete and flushed, so a
// failed or killed write leaves the old file, never a part of the new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc98 {

// The DOS file path into *bytes, at most limit bytes of it; 0, or the DOS
// error of the open or of a read (a read error is never taken for the end).
int dos_read_file(const char* path, std::string* bytes, size_t limit = SIZE_MAX);
int dos_read_file(const char* path, std::vector<uint8_t>* bytes, size_t limit = SIZE_MAX);

// bytes as the whole DOS file path, with attributes as a created file gets
// them; 0, or the DOS error (nothing is then named path).
int dos_write_file(const char* path, std::string_view bytes, uint8_t attributes = 0);

}  // namespace pc98
