// SHA-256 of image files and of the files written from them, through
// Nettle, as lowercase hexadecimal (the form of sha256sum).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace skdisk {

// A digest fed in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(std::string_view bytes);
  // The digest of everything added; the object is spent afterwards.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string sha256_hex(std::string_view bytes);

// The digest of a file's contents; nullopt (and the reason) when it cannot
// be read.
std::optional<std::string> sha256_of_file(const std::filesystem::path& path, std::string* error);

}  // namespace skdisk
