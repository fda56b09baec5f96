// The small file operations the image store's modules share: names beside
// an image, whole reads and writes by offset, directory flushes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pc98::image_files {

// Sets *error (when given) and answers false, for one-line failures.
bool fail(std::string* error, std::string text);
// The same for a host error: "what: reason", and errno left at e, so
// that the caller can tell a full disk from a read-only one.
bool fail_host(std::string* error, const std::string& what, int e);

std::string parent_dir(const std::string& path);
std::string base_name(const std::string& path);
// ".NAME" + suffix in the directory of path.
std::string beside(const std::string& path, const char* suffix);

// Every byte at offset; false with errno on failure.
bool write_all(int fd, std::span<const uint8_t> bytes, uint64_t offset);
// The whole file from its start; false with errno on a read error.
bool read_all(int fd, std::vector<uint8_t>* out);
// Flushes a directory, so that names made or removed in it last.
void sync_dir(const std::string& dir);

}  // namespace pc98::image_files
