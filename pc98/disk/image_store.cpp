#include "pc98/disk/image_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "pc98/core/host_file.h"
#include "pc98/disk/image_files.h"

namespace pc98 {

using image_files::base_name;
using image_files::beside;
using image_files::fail;
using image_files::fail_host;
using image_files::parent_dir;
using image_files::read_all;
using image_files::sync_dir;
using image_files::write_all;

namespace {

LandingHook g_hook = nullptr;
bool step(const char* name) { return g_hook == nullptr || g_hook(name); }

bool apply_to_file(const ImageJournal& j, int fd) {
  for (const JournalRegion& r : j.regions)
    if (!write_all(fd, r.bytes, r.offset) || !step("patch-written")) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (static_cast<uint64_t>(st.st_size) != j.new_size && ::ftruncate(fd, static_cast<off_t>(j.new_size)) != 0)
    return false;
  return ::fdatasync(fd) == 0;
}

bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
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
  if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec)) next = now;
  const struct timespec times[2] = {{0, UTIME_OMIT}, next};
  ::futimens(fd, times);
}

}  // namespace

void set_landing_hook(LandingHook hook) { g_hook = hook; }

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
  // A raw dump cut inside a sector (a copy that broke off): named raw,
  // shorter than a whole dump and holding a whole first track with the
  // volume label where an SK floppy has it (EBCDIC "VOL1" at byte 768), it
  // is read up to its last whole sector.
  static constexpr uint8_t kVol1[] = {0xE5, 0xD6, 0xD3, 0xF1};
  if (named && bytes.size() < kRawImageBytes && bytes.size() >= 26 * 128 &&
      std::equal(std::begin(kVol1), std::end(kVol1), bytes.begin() + 768))
    return named;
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
  for (const JournalCandidate& candidate : journal_candidates(fd, real_image_path(path))) {
    std::vector<uint8_t> bytes;
    if (!read_journal_file(candidate.path, &bytes)) continue;
    const auto journal = parse_journal(bytes);
    if (journal && journal_fits(*journal, loaded.bytes)) {
      apply_journal(*journal, loaded.bytes);
      break;
    }
  }
  ::close(fd);
  loaded.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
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

bool landing_pending(const std::string& path) { return landing_pending_at_real(real_image_path(path)); }

bool landing_pending_at_real(const std::string& real) {
  return ::access(journal_path(real).c_str(), F_OK) == 0 || journal_marked(real);
}

bool recover_image(const std::string& path, std::string* error) {
  const std::string real = real_image_path(path);
  const int fd = ::open(real.c_str(), O_RDWR | O_CLOEXEC);
  // An image that cannot be written keeps its journal: readers apply it.
  if (fd < 0 && errno != ENOENT) return fail_host(error, real, errno);
  std::vector<uint8_t> current;
  if (fd >= 0 && !read_all(fd, &current)) {
    const int e = errno;
    ::close(fd);
    return fail_host(error, real, e);
  }
  bool ok = true;
  int failure = 0;
  const FileIdentity identity = fd >= 0 ? identity_of(fd) : FileIdentity{};
  for (const JournalCandidate& candidate : journal_candidates(fd, real)) {
    std::vector<uint8_t> bytes;
    if (!read_journal_file(candidate.path, &bytes)) continue;
    const auto journal = parse_journal(bytes);
    if (fd >= 0 && journal && journal_fits(*journal, current)) {
      if (!apply_to_file(*journal, fd)) {
        failure = errno;
        ok = fail_host(error, real + ": cannot finish an interrupted write", failure);
        continue;  // the journal stays; readers apply it in memory
      }
      advance_mtime(fd);
      apply_journal(*journal, current);
    }
    // Applied, torn, or written against another state of the file: gone,
    // when it is this file's.  One found only through a pointer that came
    // along with a copy belongs to the original (the copy may still have
    // been mended from it, above).
    const bool own = candidate.beside_name || (journal && journal_written_for(*journal, identity));
    if (own && ::unlink(candidate.path.c_str()) != 0 && errno != ENOENT) {
      // Cannot be removed (a read-only directory): harmless, as it no
      // longer fits the image once applied, and a stale one never does.
    }
  }
  if (fd >= 0) {
    if (ok) unmark_journal(fd);
    ::close(fd);
  }
  if (!ok) errno = failure;
  return ok;
}

Landing land_image(const std::string& path, std::span<const uint8_t> old_bytes, std::span<const uint8_t> new_bytes,
                   std::string* message) {
  const std::string real = real_image_path(path);
  if (same_bytes(old_bytes, new_bytes)) return Landing::kLanded;
  const int fd = ::open(real.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    fail_host(message, real, errno);
    return Landing::kFailed;
  }
  const std::vector<uint8_t> journal = make_journal(old_bytes, new_bytes, identity_of(fd));
  struct stat st {};
  ::fstat(fd, &st);
  const std::string jpath = journal_path(real);
  // An earlier change still waiting in the journal goes in first: this
  // one's journal takes its place.
  if (::access(jpath.c_str(), F_OK) == 0 && (!recover_image(real, message) || ::access(jpath.c_str(), F_OK) == 0)) {
    const int e = errno;
    ::close(fd);
    if (message && message->empty()) *message = real + ": an earlier change is not yet in the image";
    errno = e;
    return Landing::kFailed;
  }
  auto give_up = [&](const std::string& what) {
    const int e = errno;
    ::unlink(jpath.c_str());
    ::close(fd);
    fail_host(message, what, e);
    return Landing::kFailed;
  };

  // Before any byte of the image changes, the whole change is safe in the
  // journal, and the journal's name in its directory.
  const int jfd = ::open(jpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0666);
  if (jfd < 0) {
    const int e = errno;
    ::close(fd);
    fail_host(message, jpath, e);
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
  mark_journal(fd, jpath);
  step("marked");
  const auto parsed = parse_journal(journal);
  bool landed = apply_to_file(*parsed, fd) && step("synced");
  if (!landed) landed = apply_to_file(*parsed, fd);  // once more: the host may have recovered
  if (!landed) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    fail(message, real + ": the image could not be written (" + reason + "); the change is kept in " + jpath +
                      " and is completed at the next use");
    return Landing::kDeferred;
  }
  advance_mtime(fd);
  unmark_journal(fd);
  ::close(fd);
  ::unlink(jpath.c_str());
  return Landing::kLanded;
}

bool write_file_atomic(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  const std::string real = real_image_path(path);
  mode_t mode = 0666 & ~[] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) mode = st.st_mode & 07777;
  ::unlink(beside(real, ".tmp").c_str());  // a killed run's temporary
  // The image gets its name only once it is whole and flushed (the shared
  // writer of host files): a process killed while writing leaves nothing.
  // The error number of a failure outlives the file's own clean-up: the
  // disk BIOS tells what happened by it.
  std::string why;
  bool ok = false;
  int failed_errno = 0;
  {
    WholeFile file(real);
    file.use_temp_name(beside(real, ".tmp"));  // removed by the directory's lock
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ok = file.open(&why, mode) && file.set_mode(mode, &why) && file.append(view, &why);
    if (ok && !step("temp-written")) {
      ok = false;
      why = real + ": write failed: " + std::strerror(errno);
    }
    if (ok) ok = file.publish_over(&why);
    if (!ok) failed_errno = errno;
  }
  if (!ok) {
    fail(error, why);
    errno = failed_errno;
    return false;
  }
  step("renamed");
  // A journal of the file this one replaces no longer fits it; it goes now
  // rather than being weighed at the next use.
  ::unlink(journal_path(real).c_str());
  return true;
}

}  // namespace pc98
