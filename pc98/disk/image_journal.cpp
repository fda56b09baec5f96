#include "pc98/disk/image_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "pc98/disk/image_files.h"

namespace pc98 {

using image_files::base_name;
using image_files::beside;

namespace {

// The extended attribute that points from an image to its pending journal.
constexpr const char* kJournalAttribute = "user.sk.journal";

// A 64-bit hash, eight bytes a step: it tells an image state from another,
// it does not stand against a forger (who could write the image anyway).
uint64_t hash_bytes(std::span<const uint8_t> bytes, uint64_t seed = 0x9E3779B97F4A7C15ull) {
  constexpr uint64_t kMul = 0xFF51AFD7ED558CCDull;
  uint64_t h = seed ^ (bytes.size() * kMul);
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  for (size_t k = 0; i + k < bytes.size(); ++k) tail |= uint64_t{bytes[i + k]} << (8 * k);
  h = (h ^ tail) * kMul;
  h ^= h >> 32;
  return h;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t get32(std::span<const uint8_t> b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}
uint64_t get64(std::span<const uint8_t> b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// --- The journal ---
//
// "SKJ3", u32 block size, u64 old size, u64 new size, u64 hash of the
// blocks the landing leaves alone, u32 region count, u32 0, u64 device and
// u64 inode of the image it was written for; per region: u64
// offset, u32 length, u32 block count, one u64 hash of the old bytes per
// block, the new bytes; at the end a u64 hash of all that precedes it.  Regions are
// runs of whole blocks (the last one may be short at the end of the file).
// "SKJ2" is the same without the identity.

constexpr char kMagic[4] = {'S', 'K', 'J', '3'};
constexpr char kMagicWithoutIdentity[4] = {'S', 'K', 'J', '2'};
constexpr size_t kBlock = 512;
constexpr size_t kFixed = 56;
constexpr size_t kFixedWithoutIdentity = 40;
constexpr uint64_t kAbsent = 0;  // the old hash of a block past the old end

std::span<const uint8_t> block_of(std::span<const uint8_t> bytes, size_t index) {
  const size_t at = index * kBlock;
  if (at >= bytes.size()) return {};
  return bytes.subspan(at, std::min(kBlock, bytes.size() - at));
}

bool same(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool all_zero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// A block holds its old bytes: those, cut short or followed by zeros.  A
// block the file now ends in at the new length (the landing's cut reached
// the medium before its writes) cannot be weighed past the cut; the journal
// holds all of its new bytes.
bool holds_old(std::span<const uint8_t> now, uint64_t old_hash, size_t old_length, bool cut_at_new_end) {
  if (old_hash == kAbsent) return true;  // past the old end: anything goes
  if (cut_at_new_end && now.size() < old_length) return true;
  if (now.size() > old_length && !all_zero(now.subspan(old_length))) return false;
  uint8_t padded[kBlock] = {};
  const size_t kept = std::min(now.size(), old_length);
  if (kept > 0) std::memcpy(padded, now.data(), kept);
  return (hash_bytes(std::span<const uint8_t>(padded, old_length)) | 1) == old_hash;
}

// A block holds its new bytes as far as the current file goes.  Bytes past
// the new end (a file not yet cut short, or grown by zeros) do not count.
bool holds_new(std::span<const uint8_t> now, std::span<const uint8_t> want, bool holds_new_end) {
  const size_t n = std::min(now.size(), want.size());
  return same(now.first(n), want.first(n)) && (now.size() <= want.size() || holds_new_end);
}

uint64_t mix(uint64_t h, size_t index, std::span<const uint8_t> block) {
  return hash_bytes(block, h ^ (index * 0x2545F4914F6CDD1Dull));
}

}  // namespace

std::string journal_path(const std::string& path) { return beside(path, ".journal"); }

FileIdentity identity_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::vector<uint8_t> make_journal(std::span<const uint8_t> old_bytes, std::span<const uint8_t> new_bytes,
                                  FileIdentity image) {
  const size_t blocks = (std::max(old_bytes.size(), new_bytes.size()) + kBlock - 1) / kBlock;
  std::vector<uint8_t> body(kMagic, kMagic + 4);
  put32(body, kBlock);
  put64(body, old_bytes.size());
  put64(body, new_bytes.size());
  put64(body, 0);  // the rest's hash, filled in below
  put32(body, 0);  // region count
  put32(body, 0);
  put64(body, image.device);
  put64(body, image.inode);
  uint64_t rest = 0;
  uint32_t regions = 0;
  for (size_t i = 0; i < blocks;) {
    if (same(block_of(old_bytes, i), block_of(new_bytes, i))) {
      rest = mix(rest, i, block_of(old_bytes, i));
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < blocks && !same(block_of(old_bytes, end), block_of(new_bytes, end))) ++end;
    const size_t from = i * kBlock;
    const size_t to = std::min(end * kBlock, new_bytes.size());
    put64(body, from);
    put32(body, static_cast<uint32_t>(to > from ? to - from : 0));
    put32(body, static_cast<uint32_t>(end - i));
    for (size_t k = i; k < end; ++k) {
      const auto old_block = block_of(old_bytes, k);
      put64(body, k * kBlock < old_bytes.size() ? hash_bytes(old_block) | 1 : kAbsent);
    }
    if (to > from) body.insert(body.end(), new_bytes.begin() + from, new_bytes.begin() + to);
    ++regions;
    i = end;
  }
  if (regions == 0 && old_bytes.size() == new_bytes.size()) return {};
  for (int k = 0; k < 8; ++k) body[24 + k] = static_cast<uint8_t>(rest >> (8 * k));
  for (int k = 0; k < 4; ++k) body[32 + k] = static_cast<uint8_t>(regions >> (8 * k));
  put64(body, hash_bytes(body));
  return body;
}

std::optional<ImageJournal> parse_journal(std::span<const uint8_t> j) {
  if (j.size() < 8) return std::nullopt;
  const bool with_identity = std::memcmp(j.data(), kMagic, 4) == 0;
  if (!with_identity && std::memcmp(j.data(), kMagicWithoutIdentity, 4) != 0) return std::nullopt;
  const size_t fixed = with_identity ? kFixed : kFixedWithoutIdentity;
  if (j.size() < fixed + 8 || get32(j, 4) != kBlock) return std::nullopt;
  const size_t body = j.size() - 8;
  if (hash_bytes(j.first(body)) != get64(j, body)) return std::nullopt;
  ImageJournal out;
  out.old_size = get64(j, 8);
  out.new_size = get64(j, 16);
  out.rest_hash = get64(j, 24);
  if (with_identity) out.written_for = {get64(j, 40), get64(j, 48)};
  size_t at = fixed;
  for (uint32_t k = 0, count = get32(j, 32); k < count; ++k) {
    if (body - at < 16) return std::nullopt;
    JournalRegion r;
    r.offset = get64(j, at);
    const size_t length = get32(j, at + 8);
    const size_t blocks = get32(j, at + 12);
    at += 16;
    if (r.offset % kBlock != 0 || blocks == 0 || blocks > (body - at) / 8 || length > blocks * kBlock ||
        r.offset + length > out.new_size)
      return std::nullopt;
    r.old_hashes = j.subspan(at, blocks * 8);
    at += blocks * 8;
    if (body - at < length) return std::nullopt;
    r.bytes = j.subspan(at, length);
    at += length;
    if (!out.regions.empty() &&
        out.regions.back().offset + out.regions.back().old_hashes.size() / 8 * kBlock > r.offset)
      return std::nullopt;
    out.regions.push_back(r);
  }
  if (at != body) return std::nullopt;
  return out;
}

// True when current is the image state the journal was written against,
// with none, some or all of its changes made: the blocks it leaves alone
// hash as they did, every block it changes holds its old or its new bytes.
bool journal_fits(const ImageJournal& j, std::span<const uint8_t> current) {
  const uint64_t low = std::min(j.old_size, j.new_size), high = std::max(j.old_size, j.new_size);
  if (current.size() < low || current.size() > high) return false;
  const size_t blocks = (high + kBlock - 1) / kBlock;
  uint64_t rest = 0;
  size_t r = 0;
  for (size_t i = 0; i < blocks;) {
    if (r < j.regions.size() && j.regions[r].offset == i * kBlock) {
      const JournalRegion& region = j.regions[r];
      const size_t count = region.old_hashes.size() / 8;
      for (size_t k = 0; k < count; ++k) {
        const uint64_t at = (i + k) * kBlock;
        const auto now = block_of(current, i + k);
        const auto want = block_of(region.bytes, k);
        const size_t old_length = at < j.old_size ? std::min<uint64_t>(kBlock, j.old_size - at) : 0;
        const bool holds_new_end = at + want.size() >= j.new_size;
        const bool cut_at_new_end = current.size() == j.new_size && at + now.size() == j.new_size;
        if (!holds_new(now, want, holds_new_end) &&
            !holds_old(now, get64(region.old_hashes, 8 * k), old_length, cut_at_new_end))
          return false;
      }
      i += count;
      ++r;
      continue;
    }
    // A block the landing leaves alone lies within both sizes.
    if (i * kBlock >= low) return false;
    const auto now = block_of(current, i);
    if (now.size() != std::min<uint64_t>(kBlock, low - i * kBlock)) return false;
    rest = mix(rest, i, now);
    ++i;
  }
  return r == j.regions.size() && rest == j.rest_hash;
}

void apply_journal(const ImageJournal& j, std::vector<uint8_t>& bytes) {
  bytes.resize(j.new_size, 0);
  for (const JournalRegion& r : j.regions)
    if (!r.bytes.empty()) std::memcpy(bytes.data() + r.offset, r.bytes.data(), r.bytes.size());
}

bool journal_written_for(const ImageJournal& journal, FileIdentity identity) {
  return journal.written_for == FileIdentity{} || journal.written_for == identity;
}

std::vector<JournalCandidate> journal_candidates(int image_fd, const std::string& real) {
  std::vector<JournalCandidate> out;
  const std::string here = journal_path(real);
  if (::access(here.c_str(), F_OK) == 0) out.push_back({here, true});
  if (image_fd >= 0) {
    char buf[PATH_MAX];
    const ssize_t n = ::fgetxattr(image_fd, kJournalAttribute, buf, sizeof buf - 1);
    if (n > 0) {
      std::string there(buf, static_cast<size_t>(n));
      // Only ever a journal's name: the attribute is not trusted further.
      const std::string base = base_name(there);
      if (there != here && base.size() > 9 && base[0] == '.' && base.compare(base.size() - 8, 8, ".journal") == 0)
        out.push_back({there, false});
    }
  }
  return out;
}

bool read_journal_file(const std::string& path, std::vector<uint8_t>* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool ok = image_files::read_all(fd, bytes);
  ::close(fd);
  return ok;
}

void mark_journal(int image_fd, const std::string& journal) {
  ::fsetxattr(image_fd, kJournalAttribute, journal.data(), journal.size(), 0);
}

void unmark_journal(int image_fd) { ::fremovexattr(image_fd, kJournalAttribute); }

bool journal_marked(const std::string& image) {
  char c;
  const ssize_t n = ::getxattr(image.c_str(), kJournalAttribute, &c, 0);
  return n > 0 || (n < 0 && errno == ERANGE);
}

}  // namespace pc98
