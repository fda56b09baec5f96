/*
 * Computes SHA-256 digests through Nettle and writes them as hexadecimal. Bytes in memory go
 * through add in one piece, while a file is read in pieces of 64 KiB, so its size does not decide
 * how much memory is used. Both ways end with a single call of hex.
 */
#include "skdisk/sha256.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <nettle/sha2.h>

namespace skdisk {

struct Sha256::State {
  sha256_ctx context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { sha256_init(&state_->context); }

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
  sha256_update(&state_->context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
}

std::string Sha256::hex() {
  unsigned char digest[SHA256_DIGEST_SIZE];
  const unsigned size = SHA256_DIGEST_SIZE;
  sha256_digest(&state_->context, size, digest);
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned i = 0; i < size; ++i) {
    // The high half of the byte comes first: 0xA7 gives "a", then "7".
    out.push_back(kDigits[digest[i] >> 4]);
    out.push_back(kDigits[digest[i] & 15]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 sha;
  sha.add(bytes);
  return sha.hex();
}

std::optional<std::string> sha256_of_file(const std::filesystem::path& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  Sha256 sha;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      // A signal came before any byte was read, so trying again loses nothing.
      if (errno == EINTR) continue;
      // The reason is taken before close, which may change errno.
      if (error) *error = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    sha.add(std::string_view(buffer, static_cast<size_t>(got)));
  }
  ::close(fd);
  return sha.hex();
}

}  // namespace skdisk
