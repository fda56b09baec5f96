#include "pc98/disk/image_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc98/disk/image_files.h"
#include "pc98/disk/image_store.h"

namespace pc98 {

using image_files::beside;
using image_files::fail;
using image_files::parent_dir;

namespace {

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
  return acquire_real(real_image_path(path), error, shared);
}

bool ImageLock::acquire_real(const std::string& real, std::string* error, bool shared) {
  release();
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
  // A directory that may be passed but not listed (mode 0711) cannot be
  // opened: the file's own lock stands alone there.
  bool file_alone = false;
  if (hold.real.empty() || hold.dir != dir) {
    dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0 && errno == EACCES && ::access(real.c_str(), F_OK) == 0) {
      file_alone = true;
    } else if (dir_fd_ < 0) {
      return fail(error, dir + ": " + std::strerror(errno));
    } else if (!lock_fd(dir_fd_, shared, &e)) {
      release();
      return fail(error, lock_failure(dir, e));
    } else {
      // The temporary of a new image is only ever written under the
      // directory's exclusive lock: one found now is a killed run's.
      ::unlink(beside(real, ".tmp").c_str());
    }
  } else {
    within_hold_ = true;
  }
  // The file itself, so that its other names (hard links elsewhere) wait
  // too.  It is the file that the name still names once the lock is held.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && file_alone) {
      const std::string reason = std::strerror(errno);
      release();
      return fail(error, real + ": cannot lock: " + reason);
    }
    if (fd < 0) return true;  // no file yet: the directory's lock covers it
    struct stat locked {};
    if (::fstat(fd, &locked) == 0 && !hold.real.empty() && locked.st_dev == hold.dev && locked.st_ino == hold.ino) {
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
