/*
 * Reads host files whole, and writes them through a descriptor whose file gets its final name
 * last. A WholeFile goes through open, append, optional mode and time changes, then one publish
 * call; write_host_file runs that sequence in one go. While fd_ is open and temp_ empty the file
 * has no name yet; a non-empty temp_ is a hidden name the destructor has to remove. Failures in
 * WholeFile pass through fail, which keeps errno, so the publishing methods can still test it for
 * EEXIST.
 */
#include "pc98/core/host_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc98/core/unnamed_file.h"

namespace pc98 {

bool read_host_file(const std::string& path, std::string* bytes) {
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The size is only a hint: the loop reads until read answers 0, so a file reporting size 0 or
  // growing meanwhile is still read to its end.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes->reserve(static_cast<size_t>(st.st_size));
  std::array<char, 1 << 16> block;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes->append(block.data(), static_cast<size_t>(n));
  }
  // close may overwrite the errno of a failed read, which the caller is promised.
  const int e = errno;
  ::close(fd);
  errno = e;
  return ok;
}

void sync_directory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// "vol/a.txt" gives "vol", "/a.txt" gives "/", "a.txt" gives ".".
std::string parent_directory(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool rename_new(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // The kernel refuses a taken name (EEXIST) before it asks the file
  // system; only a file system that cannot rename without replacing
  // (FUSE ones among them) answers EINVAL.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  struct stat st {};
  // lstat, so that even a dangling link counts as a taken name. Its success sets no errno, hence
  // EEXIST by hand for publish_new to find.
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  // Any other error leaves unknown whether the name is free, so nothing is renamed.
  if (errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// errno values of a file system that has no hard links (FAT, exFAT).
bool no_hard_links(int e) { return e == EPERM || e == EOPNOTSUPP || e == ENOSYS || e == EMLINK; }

}  // namespace

WholeFile::~WholeFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool WholeFile::open(std::string* error, mode_t mode) {
  fd_ = open_unnamed_file(parent_directory(path_), mode);
  if (fd_ >= 0) return true;
  temp_ = temp_name();
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd_ >= 0) return true;
  // The hidden name was not created here, so the destructor must not unlink it.
  temp_.clear();
  return fail("cannot create ", error);
}

bool WholeFile::append(std::string_view bytes, std::string* error) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno; this gives fail a reason to print.
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return fail("cannot write ", error);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool WholeFile::set_mode(mode_t mode, std::string* error) {
  if (::fchmod(fd_, mode) == 0) return true;
  return fail("cannot write ", error);
}

// Call it after the last append, since a later write would move the modification time again.
bool WholeFile::set_mtime(int64_t mtime, std::string* error) {
  const timespec t{static_cast<time_t>(mtime), 0};
  const std::array<timespec, 2> times = {t, t};
  if (::futimens(fd_, times.data()) == 0) return true;
  return fail("cannot write ", error);
}

bool WholeFile::publish_new(bool* taken, std::string* error) {
  *taken = false;
  if (!flushed(error)) return false;
  if (temp_.empty()) {
    // Straight from no name to this one.
    if (!name_unnamed(path_, error)) {
      *taken = errno == EEXIST;
      return false;
    }
    return close_named(error);
  }
  // Closed before the link, so that an error reported only by close keeps the final name from
  // appearing.
  if (!close_named(error)) return false;
  // link refuses a taken name, where a plain rename would replace it.
  bool named = ::link(temp_.c_str(), path_.c_str()) == 0;
  if (named) {
    ::unlink(temp_.c_str());
  } else if (no_hard_links(errno)) {
    named = rename_new(temp_, path_);
  }
  if (!named) {
    *taken = errno == EEXIST;
    return fail("cannot create ", error);
  }
  temp_.clear();
  if (flush_) sync_directory(parent_directory(path_));
  return true;
}

// Only a taken name leads on to replacing. By then an unnamed file still has its descriptor and
// gets a hidden name; one that was hidden from the start is already closed, and close_named lets
// it through.
bool WholeFile::publish_over(std::string* error) {
  bool taken = false;
  if (publish_new(&taken, error)) return true;
  if (!taken) return false;
  // A name that is taken is replaced in one step: by a rename from a
  // hidden name given the file just before.
  if (temp_.empty() && !name_unnamed(temp_name(), error)) return false;
  if (!close_named(error)) return false;
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return fail("cannot create ", error);
  temp_.clear();
  if (flush_) sync_directory(parent_directory(path_));
  return true;
}

// The name stays in the target's directory because link and rename cannot cross file systems:
// "out/a.txt" gives "out/.a.txt.tmp-R-N", R random and N a counter that differs for each call in
// this process.
std::string WholeFile::temp_name() const {
  if (!fixed_temp_.empty()) return fixed_temp_;
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  const size_t slash = path_.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  return dir + "." + base + ".tmp-" + std::to_string(random()) + "-" + std::to_string(counter++);
}

bool WholeFile::name_unnamed(const std::string& name, std::string* error) {
  if (!name_unnamed_file(fd_, name)) return fail("cannot create ", error);
  // temp_ records a hidden name for removal; the final name is left out of it, or the destructor
  // would delete the published file.
  if (name != path_)
    temp_ = name;
  else if (flush_)
    sync_directory(parent_directory(path_));
  return true;
}

bool WholeFile::close_named(std::string* error) {
  // fd_ becomes -1 before the result is known, so the destructor never closes the descriptor
  // twice.
  if (fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0) return true;
  const int e = errno;
  ::unlink((temp_.empty() ? path_ : temp_).c_str());
  temp_.clear();
  errno = e;
  return fail("cannot write ", error);
}

bool WholeFile::flushed(std::string* error) {
  if (!flush_ || fd_ < 0 || ::fsync(fd_) == 0) return true;
  return fail("cannot write ", error);
}

bool WholeFile::fail(const char* what, std::string* error) const {
  const int e = errno;
  if (error) *error = what + path_ + ": " + std::strerror(e);
  errno = e;
  return false;
}

bool write_host_file(const std::string& path, std::string_view bytes, bool replace, bool* taken, std::string* error,
                     std::optional<int64_t> mtime, mode_t mode) {
  bool was_taken = false;
  WholeFile file(path);
  // Any failure here returns with the file unpublished, and the destructor clears it away.
  if (!file.open(error, mode) || !file.append(bytes, error) || (mtime && !file.set_mtime(*mtime, error))) return false;
  const bool ok = replace ? file.publish_over(error) : file.publish_new(&was_taken, error);
  if (taken) *taken = was_taken;
  return ok;
}

}  // namespace pc98
