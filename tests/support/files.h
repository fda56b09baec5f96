// What every test binary has for files: a scratch directory of its own and
// whole-file reads and writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// A fresh directory under the temporary directory, made for this process
// alone (tests of several builds may run at once), removed with all it holds,
// read-only parts too, when the object goes.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "suite-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of name inside, as text: most callers hand it on as a string.
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }
  std::string file(std::string_view name) const { return *this / name; }

 private:
  std::filesystem::path path_;
};

// A missing file reads as empty; a write replaces the whole file.
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view text);
std::vector<uint8_t> read_bytes(const std::filesystem::path& p);
void write_bytes(const std::filesystem::path& p, std::span<const uint8_t> bytes);

}  // namespace test
