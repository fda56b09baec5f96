#include "pc98/disk/image_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "pc98/core/host_file.h"

namespace pc98 {

namespace {

LandingHook g_hook = nullptr;
bool step(const char* name) { return g_hook == nullptr || g_hook(name); }

bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

std::string parent_dir(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string beside(const std::string& path, const char* suffix) {
  return parent_dir(path) + "/." + base_name(path) + suffix;
}

// The extended attribute that points from an image to its pending journal.
constexpr const char* kJournalAttribute = "user.sk.journal";

bool write_all(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

// The whole file from its start; false on a read error.
bool read_all(int fd, std::vector<uint8_t>* out) {
  out->clear();
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out->reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[1 << 16];
  for (uint64_t at = 0;;) {
    const ssize_t r = ::pread(fd, buf, sizeof buf, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    out->insert(out->end(), buf, buf + r);
    at += static_cast<uint64_t>(r);
  }
}

void sync_dir(const std::string& dir) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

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
// "SKJ2", u32 block size, u64 old size, u64 new size, u64 hash of the
// blocks the landing leaves alone, u32 region count, u32 0; per region: u64
// offset, u32 length, u32 block count, one u64 hash of the old bytes per
// block, the new bytes; at the end a u64 hash of all that precedes it.  Regions are
// runs of whole blocks (the last one may be short at the end of the file).

constexpr char kMagic[4] = {'S', 'K', 'J', '2'};
constexpr size_t kBlock = 512;
constexpr size_t kFixed = 40;
constexpr uint64_t kAbsent = 0;  // the old hash of a block past the old end

struct Region {
  uint64_t offset = 0;
  std::span<const uint8_t> bytes;       // new bytes
  std::span<const uint8_t> old_hashes;  // 8 bytes a block
};

struct Journal {
  uint64_t old_size = 0, new_size = 0, rest_hash = 0;
  std::vector<Region> regions;
};

std::span<const uint8_t> block_of(std::span<const uint8_t> bytes, size_t index) {
  const size_t at = index * kBlock;
  if (at >= bytes.size()) return {};
  return bytes.subspan(at, std::min(kBlock, bytes.size() - at));
}

bool same(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

uint64_t mix(uint64_t h, size_t index, std::span<const uint8_t> block) {
  return hash_bytes(block, h ^ (index * 0x2545F4914F6CDD1Dull));
}

// The journal that turns old into changed; empty when nothing changes.
std::vector<uint8_t> make_journal(std::span<const uint8_t> old_bytes,
                                  std::span<const uint8_t> new_bytes) {
  const size_t blocks = (std::max(old_bytes.size(), new_bytes.size()) + kBlock - 1) / kBlock;
  std::vector<uint8_t> body(kMagic, kMagic + 4);
  put32(body, kBlock);
  put64(body, old_bytes.size());
  put64(body, new_bytes.size());
  put64(body, 0);  // the rest's hash, filled in below
  put32(body, 0);  // region count
  put32(body, 0);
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

// Checks a journal's frame; nullopt when it is torn or not a journal.
std::optional<Journal> parse_journal(std::span<const uint8_t> j) {
  if (j.size() < kFixed + 8 || std::memcmp(j.data(), kMagic, 4) != 0 || get32(j, 4) != kBlock)
    return std::nullopt;
  const size_t body = j.size() - 8;
  if (hash_bytes(j.first(body)) != get64(j, body)) return std::nullopt;
  Journal out;
  out.old_size = get64(j, 8);
  out.new_size = get64(j, 16);
  out.rest_hash = get64(j, 24);
  size_t at = kFixed;
  for (uint32_t k = 0, count = get32(j, 32); k < count; ++k) {
    if (body - at < 16) return std::nullopt;
    Region r;
    r.offset = get64(j, at);
    const size_t length = get32(j, at + 8);
    const size_t blocks = get32(j, at + 12);
    at += 16;
    if (r.offset % kBlock != 0 || blocks == 0 || blocks > (body - at) / 8 ||
        length > blocks * kBlock || r.offset + length > out.new_size)
      return std::nullopt;
    r.old_hashes = j.subspan(at, blocks * 8);
    at += blocks * 8;
    if (body - at < length) return std::nullopt;
    r.bytes = j.subspan(at, length);
    at += length;
    if (!out.regions.empty() && out.regions.back().offset + out.regions.back().old_hashes.size() / 8 * kBlock > r.offset)
      return std::nullopt;
    out.regions.push_back(r);
  }
  if (at != body) return std::nullopt;
  return out;
}

// True when current is the image state the journal was written against,
// with none, some or all of its changes made: the blocks it leaves alone
// hash as they did, every block it changes holds its old or its new bytes.
bool journal_fits(const Journal& j, std::span<const uint8_t> current) {
  const uint64_t low = std::min(j.old_size, j.new_size), high = std::max(j.old_size, j.new_size);
  if (current.size() < low || current.size() > high) return false;
  const size_t blocks = (high + kBlock - 1) / kBlock;
  uint64_t rest = 0;
  size_t r = 0;
  for (size_t i = 0; i < blocks;) {
    if (r < j.regions.size() && j.regions[r].offset == i * kBlock) {
      const Region& region = j.regions[r];
      const size_t count = region.old_hashes.size() / 8;
      for (size_t k = 0; k < count; ++k) {
        const auto now = block_of(current, i + k);
        const auto want = block_of(region.bytes, k);
        const uint64_t old_hash = get64(region.old_hashes, 8 * k);
        // New as far as the new file goes: bytes past its end (a file not
        // yet cut short, or not yet grown) do not count.
        const size_t n = std::min(now.size(), want.size());
        const bool cut_by_end = (i + k) * kBlock + want.size() >= j.new_size;
        const bool is_new = same(now.first(n), want.first(n)) && (now.size() <= want.size() || cut_by_end);
        const bool is_old = old_hash == kAbsent || (hash_bytes(now) | 1) == old_hash;
        if (!is_new && !is_old) return false;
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

void apply_in_memory(const Journal& j, std::vector<uint8_t>& bytes) {
  bytes.resize(j.new_size, 0);
  for (const Region& r : j.regions)
    if (!r.bytes.empty()) std::memcpy(bytes.data() + r.offset, r.bytes.data(), r.bytes.size());
}

bool apply_to_file(const Journal& j, int fd) {
  for (const Region& r : j.regions)
    if (!write_all(fd, r.bytes, r.offset) || !step("patch-written")) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (static_cast<uint64_t>(st.st_size) != j.new_size &&
      ::ftruncate(fd, static_cast<off_t>(j.new_size)) != 0)
    return false;
  return ::fdatasync(fd) == 0;
}

// Moves the modification time strictly forward, whatever the clock's grain,
// so that other processes see the change.
void advance_mtime(int fd) {
  struct stat before {};
  if (::fstat(fd, &before) != 0) return;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct timespec next = before.st_mtim;
  next.tv_nsec += 1;
  if (next.tv_nsec >= 1000000000) {
    next.tv_nsec -= 1000000000;
    next.tv_sec += 1;
  }
  if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec))
    next = now;
  const struct timespec times[2] = {{0, UTIME_OMIT}, next};
  ::futimens(fd, times);
}

// The journals an image may have left: the one beside this name and the
// one its attribute points to (written through another name).
std::vector<std::string> journal_candidates(int image_fd, const std::string& real) {
  std::vector<std::string> out;
  const std::string here = journal_path(real);
  if (::access(here.c_str(), F_OK) == 0) out.push_back(here);
  if (image_fd >= 0) {
    char buf[PATH_MAX];
    const ssize_t n = ::fgetxattr(image_fd, kJournalAttribute, buf, sizeof buf - 1);
    if (n > 0) {
      std::string there(buf, static_cast<size_t>(n));
      // Only ever a journal's name: the attribute is not trusted further.
      const std::string base = base_name(there);
      if (there != here && base.size() > 9 && base[0] == '.' &&
          base.compare(base.size() - 8, 8, ".journal") == 0)
        out.push_back(there);
    }
  }
  return out;
}

// A journal's bytes; false when it cannot be read (it is then left alone:
// what cannot be weighed is neither applied nor dropped).
bool read_journal_file(const std::string& path, std::vector<uint8_t>* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool ok = read_all(fd, bytes);
  ::close(fd);
  return ok;
}

struct HoldState {
  std::string real;  // the image held; empty when none
  std::string dir;
  dev_t dev = 0;
  ino_t ino = 0;
};
HoldState& hold_state() {
  static HoldState state;
  return state;
}

constexpr int kHeldWaitMs = 10'000;

// flock, waiting at most ten seconds while this process holds an image:
// a program holding this one could be waiting for ours (two copies
// crossing), so the call fails rather than both waiting for ever.
bool lock_fd(int fd, bool shared, int* error_number) {
  const bool bounded = !hold_state().real.empty();
  const int operation = (shared ? LOCK_SH : LOCK_EX) | (bounded ? LOCK_NB : 0);
  for (int waited_ms = 0; ::flock(fd, operation) != 0;) {
    if (errno == EINTR) continue;
    if (bounded && errno == EWOULDBLOCK && waited_ms < kHeldWaitMs) {
      ::usleep(10'000);
      waited_ms += 10;
      continue;
    }
    *error_number = errno;
    return false;
  }
  return true;
}

std::string lock_failure(const std::string& what, int e) {
  return what + ": cannot lock: " + (e == EWOULDBLOCK ? "held by another program" : std::strerror(e));
}

}  // namespace

void set_landing_hook(LandingHook hook) { g_hook = hook; }

std::string journal_path(const std::string& path) { return beside(path, ".journal"); }

std::string real_image_path(const std::string& path) {
  std::string at = path;
  for (int links = 0; links < 16; ++links) {
    if (char* real = ::realpath(at.c_str(), nullptr)) {
      std::string out(real);
      std::free(real);
      return out;
    }
    // A link to a file not made yet: follow it by hand.
    char target[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    const std::string to(target, static_cast<size_t>(n));
    at = to.front() == '/' ? to : parent_dir(at) + "/" + to;
  }
  // A file not made yet: its directory resolved, its name kept.
  if (char* dir = ::realpath(parent_dir(at).c_str(), nullptr)) {
    std::string out(dir);
    std::free(dir);
    return (out == "/" ? "" : out) + "/" + base_name(at);
  }
  return at;
}

std::optional<ImageFormat> image_format_of_file(const std::string& path, std::span<const uint8_t> bytes,
                                                std::string* error) {
  if (bytes.empty()) return image_format_for(path);
  if (const auto known = image_format_of(bytes, bytes.size())) return known;
  const auto named = image_format_named_by(path);
  if (named && *named != ImageFormat::kRaw) {
    // Its own parse says best what is wrong with it.
    if (!parse_image(*named, bytes, error)) return std::nullopt;
    return named;
  }
  fail(error, no_image_format_text(bytes.size()));
  return std::nullopt;
}

std::optional<LoadedImage> load_image_file(const std::string& path, std::string* error,
                                           std::optional<ImageFormat> format_given) {
  LoadedImage loaded;
  const ImageFormat format = format_given.value_or(image_format_for(path));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      loaded.missing = true;
      loaded.image.format = format;
      return loaded;
    }
    fail(error, path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(error, path + ": not a regular file");
    return std::nullopt;
  }
  if (!read_all(fd, &loaded.bytes)) {
    const int e = errno;
    ::close(fd);
    fail(error, path + ": " + std::strerror(e));
    return std::nullopt;
  }
  for (const std::string& candidate : journal_candidates(fd, real_image_path(path))) {
    std::vector<uint8_t> bytes;
    if (!read_journal_file(candidate, &bytes)) continue;
    const auto journal = parse_journal(bytes);
    if (journal && journal_fits(*journal, loaded.bytes)) {
      apply_in_memory(*journal, loaded.bytes);
      break;
    }
  }
  ::close(fd);
  loaded.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                     ::access(path.c_str(), W_OK) != 0;
  std::optional<ImageFormat> held = format_given;
  if (!held) held = image_format_of_file(path, loaded.bytes, error);
  std::optional<DiskImage> image;
  if (held) image = parse_image(*held, loaded.bytes, error);
  if (!image) {
    if (error) *error = path + ": " + *error;
    return std::nullopt;
  }
  loaded.image = std::move(*image);
  return loaded;
}

bool landing_pending(const std::string& path) {
  const std::string real = real_image_path(path);
  if (::access(journal_path(real).c_str(), F_OK) == 0) return true;
  char c;
  const ssize_t n = ::getxattr(real.c_str(), kJournalAttribute, &c, 0);
  return n > 0 || (n < 0 && errno == ERANGE);
}

bool recover_image(const std::string& path, std::string* error) {
  const std::string real = real_image_path(path);
  const int fd = ::open(real.c_str(), O_RDWR | O_CLOEXEC);
  // An image that cannot be written keeps its journal: readers apply it.
  if (fd < 0 && errno != ENOENT) return fail(error, real + ": " + std::strerror(errno));
  std::vector<uint8_t> current;
  if (fd >= 0 && !read_all(fd, &current)) {
    const int e = errno;
    ::close(fd);
    return fail(error, real + ": " + std::strerror(e));
  }
  bool ok = true;
  for (const std::string& candidate : journal_candidates(fd, real)) {
    std::vector<uint8_t> bytes;
    if (!read_journal_file(candidate, &bytes)) continue;
    const auto journal = parse_journal(bytes);
    if (fd >= 0 && journal && journal_fits(*journal, current)) {
      if (!apply_to_file(*journal, fd)) {
        ok = fail(error, real + ": cannot finish an interrupted write: " + std::strerror(errno));
        continue;  // the journal stays; readers apply it in memory
      }
      advance_mtime(fd);
      apply_in_memory(*journal, current);
    }
    // Applied, torn, or written against another state of the file: gone.
    if (::unlink(candidate.c_str()) != 0 && errno != ENOENT) {
      // Cannot be removed (a read-only directory): harmless, as it no
      // longer fits the image once applied, and a stale one never does.
    }
  }
  if (fd >= 0) {
    if (ok) ::fremovexattr(fd, kJournalAttribute);
    ::close(fd);
  }
  return ok;
}

Landing land_image(const std::string& path, std::span<const uint8_t> old_bytes,
                   std::span<const uint8_t> new_bytes, std::string* message) {
  const std::string real = real_image_path(path);
  const std::vector<uint8_t> journal = make_journal(old_bytes, new_bytes);
  if (journal.empty()) return Landing::kLanded;
  const int fd = ::open(real.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    fail(message, real + ": " + std::strerror(errno));
    return Landing::kFailed;
  }
  struct stat st {};
  ::fstat(fd, &st);
  const std::string jpath = journal_path(real);
  // An earlier change still waiting in the journal goes in first: this
  // one's journal takes its place.
  if (::access(jpath.c_str(), F_OK) == 0 &&
      (!recover_image(real, message) || ::access(jpath.c_str(), F_OK) == 0)) {
    ::close(fd);
    if (message && message->empty()) *message = real + ": an earlier change is not yet in the image";
    return Landing::kFailed;
  }
  auto give_up = [&](const std::string& what) {
    const std::string reason = std::strerror(errno);
    ::unlink(jpath.c_str());
    ::close(fd);
    fail(message, what + ": " + reason);
    return Landing::kFailed;
  };

  // Before any byte of the image changes, the whole change is safe in the
  // journal, and the journal's name in its directory.
  const int jfd = ::open(jpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                         st.st_mode & 0666);
  if (jfd < 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    fail(message, jpath + ": " + reason);
    return Landing::kFailed;
  }
  if (!write_all(jfd, journal, 0) || ::fdatasync(jfd) != 0) {
    const int e = errno;
    ::close(jfd);
    errno = e;
    return give_up(jpath + ": cannot write the journal");
  }
  if (::close(jfd) != 0) return give_up(jpath + ": cannot write the journal");
  sync_dir(parent_dir(real));
  if (!step("journal-synced")) return give_up(jpath + ": cannot write the journal");
  // From here the change is made: a failure is finished at the next use.
  // Other names of the file find the journal through this pointer (where
  // the file system keeps user attributes).
  ::fsetxattr(fd, kJournalAttribute, jpath.data(), jpath.size(), 0);
  step("marked");
  const auto parsed = parse_journal(journal);
  bool landed = apply_to_file(*parsed, fd) && step("synced");
  if (!landed) landed = apply_to_file(*parsed, fd);  // once more: the host may have recovered
  if (!landed) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    fail(message, real + ": the image could not be written (" + reason +
                      "); the change is kept in " + jpath + " and is completed at the next use");
    return Landing::kDeferred;
  }
  advance_mtime(fd);
  ::fremovexattr(fd, kJournalAttribute);
  ::close(fd);
  ::unlink(jpath.c_str());
  return Landing::kLanded;
}

bool write_file_atomic(const std::string& path, std::span<const uint8_t> bytes,
                       std::string* error) {
  const std::string real = real_image_path(path);
  mode_t mode = 0666 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }();
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) mode = st.st_mode & 07777;
  ::unlink(beside(real, ".tmp").c_str());  // a killed run's temporary
  // The image gets its name only once it is whole and flushed (the shared
  // writer of host files): a process killed while writing leaves nothing.
  WholeFile file(real);
  file.use_temp_name(beside(real, ".tmp"));  // removed by the directory's lock
  std::string why;
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!file.open(&why, mode) || !file.set_mode(mode, &why) || !file.append(view, &why)) return fail(error, why);
  if (!step("temp-written")) return fail(error, real + ": write failed: " + std::strerror(errno));
  if (!file.publish_over(&why)) return fail(error, why);
  step("renamed");
  // A journal of the file this one replaces no longer fits it; it goes now
  // rather than being weighed at the next use.
  ::unlink(journal_path(real).c_str());
  return true;
}

// --- Locks ---

ImageLock::~ImageLock() { release(); }
ImageLock::ImageLock(ImageLock&& other) noexcept
    : dir_fd_(other.dir_fd_), file_fd_(other.file_fd_), within_hold_(other.within_hold_) {
  other.dir_fd_ = other.file_fd_ = -1;
  other.within_hold_ = false;
}
ImageLock& ImageLock::operator=(ImageLock&& other) noexcept {
  if (this != &other) {
    release();
    dir_fd_ = other.dir_fd_;
    file_fd_ = other.file_fd_;
    within_hold_ = other.within_hold_;
    other.dir_fd_ = other.file_fd_ = -1;
    other.within_hold_ = false;
  }
  return *this;
}

bool ImageLock::acquire(const std::string& path, std::string* error, bool shared) {
  release();
  const std::string real = real_image_path(path);
  const std::string dir = parent_dir(real);
  const HoldState& hold = hold_state();
  if (!hold.real.empty() && hold.real == real) {
    within_hold_ = true;
    return true;
  }
  int e = 0;
  // The directory: writers of one image name exclude each other there,
  // also while the file does not exist yet.  Inside a hold of an image of
  // the same directory, the hold's lock covers it.
  if (hold.real.empty() || hold.dir != dir) {
    dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) return fail(error, dir + ": " + std::strerror(errno));
    if (!lock_fd(dir_fd_, shared, &e)) {
      release();
      return fail(error, lock_failure(dir, e));
    }
    // The temporary of a new image is only ever written under the
    // directory's exclusive lock: one found now is a killed run's.
    ::unlink(beside(real, ".tmp").c_str());
  } else {
    within_hold_ = true;
  }
  // The file itself, so that its other names (hard links elsewhere) wait
  // too.  It is the file that the name still names once the lock is held.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true;  // no file yet: the directory's lock covers it
    struct stat locked {};
    if (::fstat(fd, &locked) == 0 && !hold.real.empty() && locked.st_dev == hold.dev &&
        locked.st_ino == hold.ino) {
      ::close(fd);  // the held image under another name
      return true;
    }
    if (!lock_fd(fd, shared, &e)) {
      ::close(fd);
      release();
      return fail(error, lock_failure(real, e));
    }
    struct stat now {};
    if (::stat(real.c_str(), &now) == 0 && now.st_dev == locked.st_dev && now.st_ino == locked.st_ino) {
      file_fd_ = fd;
      return true;
    }
    ::close(fd);  // replaced meanwhile: lock the file that is there now
  }
  release();
  return fail(error, real + ": cannot lock: the file keeps being replaced");
}

void ImageLock::release() {
  within_hold_ = false;
  for (int* fd : {&file_fd_, &dir_fd_}) {
    if (*fd >= 0) {
      ::flock(*fd, LOCK_UN);
      ::close(*fd);
      *fd = -1;
    }
  }
}

bool ImageHold::acquire(const std::string& path, std::string* error) {
  release();
  HoldState& hold = hold_state();
  const std::string real = real_image_path(path);
  if (!hold.real.empty()) return hold.real == real || fail(error, path + ": another image is held");
  if (!lock_.acquire(real, error)) return false;
  if (landing_pending(real) && !recover_image(real, error)) {
    lock_.release();
    return false;
  }
  hold.real = real;
  hold.dir = parent_dir(real);
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) {
    hold.dev = st.st_dev;
    hold.ino = st.st_ino;
  } else {
    hold.dev = 0;
    hold.ino = 0;
  }
  outer_ = true;
  return true;
}

void ImageHold::release() {
  if (!outer_) return;
  hold_state() = HoldState{};
  lock_.release();
  outer_ = false;
}

}  // namespace pc98
