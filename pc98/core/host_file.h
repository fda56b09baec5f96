// Whole host files: read at once, and written so that a file gets its name
// only once it is whole and flushed, and the name is flushed after.  A
// process killed or a power cut while writing leaves no part of the file,
// and no empty file, under its final name.  On file systems without hard
// links (FAT, exFAT) the names are given by renames that keep the same
// promises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

namespace pc98 {

// The whole of the host file path into *bytes; false (errno set) when it
// cannot be opened or read.
bool read_host_file(const std::string& path, std::string* bytes);

// Flushes the entries of directory dir: the names made, replaced or
// removed in it.
void sync_directory(const std::string& dir);

// The directory a path names its file in ("." for a bare name).
std::string parent_directory(const std::string& path);

// Renames from to to only when nothing has the name to; false with errno
// EEXIST when something has (a link there is not followed).  Where the
// file system cannot rename without replacing, the name is checked just
// before an ordinary rename.
bool rename_new(const std::string& from, const std::string& to);

// A file written unnamed (O_TMPFILE) or, where the file system has no such
// files, under a hidden temporary name beside it that is removed again
// unless the file is published.  Messages in *error name the file and the
// reason, errno is left set.
class WholeFile {
 public:
  // flush: the bytes reach the disk before the file gets its name, and the
  // directory after; a batch that flushes the file system itself once
  // passes false.
  explicit WholeFile(std::string path, bool flush = true) : path_(std::move(path)), flush_(flush) {}
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // The hidden name the file has until published, when it needs one, in
  // place of a random one: a caller that removes a killed run's leftover
  // by its name, under a lock of its own, gives it.
  void use_temp_name(std::string temp) { fixed_temp_ = std::move(temp); }
  bool open(std::string* error, mode_t mode = 0666);
  // The open file (until published), for writes the caller makes itself.
  int fd() const { return fd_; }
  bool append(std::string_view bytes, std::string* error);
  // The file's permissions exactly mode, whatever the umask took away.
  bool set_mode(mode_t mode, std::string* error);
  // Both times of the file set to mtime (seconds since the epoch).
  bool set_mtime(int64_t mtime, std::string* error);
  // The file under its name when nothing has that name; *taken is set
  // when something has (a link there is not followed).
  bool publish_new(bool* taken, std::string* error);
  // The file under its name, replacing in one step whatever has it.
  bool publish_over(std::string* error);

 private:
  std::string temp_name() const;
  bool name_unnamed(const std::string& name, std::string* error);
  bool close_named(std::string* error);
  bool flushed(std::string* error);
  bool fail(const char* what, std::string* error) const;

  std::string path_, temp_, fixed_temp_;
  bool flush_;
  int fd_ = -1;
};

// bytes as the whole file path, in one step: replace says whether a file
// already there is replaced (else *taken is set and it is kept).  The
// file gets mtime as its modification time, or the time of writing.
bool write_host_file(const std::string& path, std::string_view bytes, bool replace, bool* taken, std::string* error,
                     std::optional<int64_t> mtime = std::nullopt, mode_t mode = 0666);

}  // namespace pc98
