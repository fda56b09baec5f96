// Locks on image files: shared for reading, exclusive for a
// read-modify-write, taken on the image's directory and on the file
// itself (its identity), and the hold that keeps the exclusive lock across
// the steps of one operation.  See docs/landing.md.
#pragma once

#include <string>

namespace pc98 {

// An advisory lock on an image, held for a read-modify-write.  It is taken
// on the directory that holds the image file (which also covers an image
// not created yet) and on the file itself, so that two names of one file -
// hard links in two directories - exclude each other.  In a directory that
// cannot be listed (mode 0711) only the file is locked.
class ImageLock {
 public:
  ImageLock() = default;
  ~ImageLock();
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;
  ImageLock(ImageLock&& other) noexcept;
  ImageLock& operator=(ImageLock&& other) noexcept;
  // Blocks until the lock is held; false with a message when it cannot be
  // taken.  shared: for reading.  Inside an ImageHold of the same image it
  // is satisfied at once; while a hold of another image is held, it waits
  // ten seconds at most.
  bool acquire(const std::string& path, std::string* error, bool shared = false);
  // The same for a path real_image_path already resolved (the disk BIOS
  // resolves each drive's image once).
  bool acquire_real(const std::string& real, std::string* error, bool shared = false);
  bool held() const { return dir_fd_ >= 0 || file_fd_ >= 0 || within_hold_; }
  // The locked image file, open for reading: the file the name names while
  // the lock is held.  -1 when the file itself is not locked here (no file
  // yet, or the lock is a hold's).
  int file_fd() const { return file_fd_; }
  void release();

 private:
  int dir_fd_ = -1;
  int file_fd_ = -1;
  bool within_hold_ = false;
};

// The exclusive lock of an image held across several steps - a read, a
// plan made from it and the writes - so that no other program's change
// falls between them.  What an interrupted landing left is finished when
// the hold is taken.  While it is held, the image locks this process takes
// on the same image (or its directory) are satisfied by it.  One hold at a
// time in a process, taken by one thread; a hold inside a hold of the same
// image is the outer one.
class ImageHold {
 public:
  ImageHold() = default;
  ~ImageHold() { release(); }
  ImageHold(const ImageHold&) = delete;
  ImageHold& operator=(const ImageHold&) = delete;
  bool acquire(const std::string& path, std::string* error);
  void release();

 private:
  ImageLock lock_;
  bool outer_ = false;
};

}  // namespace pc98
