// One writing run at a time on a catalogue.  The lock is held from before
// the catalogue is opened (or made) until it is closed, so that a second
// run waits for the first instead of failing on SQLite's busy timeout or
// making the tables of a new catalogue twice.  Searches take no part in
// it: they read beside a writer.
#pragma once

#include <functional>
#include <string>

namespace skdisk::catalog {

// What is wrong with a catalogue's path that names a directory.
inline constexpr const char* kDirectoryNotCatalogue =
    "is a directory; the catalogue is a file (for example DIR/archive.db)";

class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock of the catalogue at path (the file is made when
  // missing), calling waiting first when another run holds it.  False with
  // the reason.  Release only after the catalogue's connection is closed:
  // closing this descriptor earlier would drop SQLite's own locks.
  bool acquire(const std::string& path, const std::function<void()>& waiting, std::string* error);

 private:
  int fd_ = -1;
};

}  // namespace skdisk::catalog
