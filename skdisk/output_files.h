// Writing the files of SK images into host directories (get, get -a and
// extract): every file lands whole, flushed before it gets its name.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codetable/code_table.h"
#include "pc98/text/charset.h"
#include "skdisk/image_volume.h"

namespace skdisk {

struct FileRecord;

// The file's bytes as get writes them: the converter's DOS text with its
// final 0x1A, or (utf8 given) the lossless UTF-8 in that style without it.
std::string output_bytes(const std::string& text, const std::optional<pc98::Utf8Style>& utf8);

// Replaces path atomically: the whole file, flushed, named path when
// nothing has that name, else renamed over it (a symbolic link at path is
// replaced, not followed).  A regular file of one link there that already
// holds exactly bytes is left as it is.  The file gets mtime as its
// modification time, or the time of writing.
bool write_file_replacing(const std::filesystem::path& path, std::string_view bytes, std::string* error,
                          std::optional<int64_t> mtime = std::nullopt);

// Creates path with bytes only when no file of that name is there (the
// test and the creation are one step); *kept is set when one is.  The new
// file gets mtime as write_file_replacing gives it.
bool write_file_if_new(const std::filesystem::path& path, std::string_view bytes, bool* kept, std::string* error,
                       std::optional<int64_t> mtime = std::nullopt);

struct ExtractOutcome {
  int files = 0;
  int kept = 0;                       // files already there, left as they are (no_clobber)
  std::vector<std::string> partial;   // "NAME: what was lost", written all the same (salvage)
  std::vector<std::string> failures;  // "NAME: reason"
  // When set, a record of each file is added there.
  std::vector<FileRecord>* records = nullptr;
};

// How files are written from images: Shift-JIS, or (utf8 given) UTF-8 in
// that style; no_clobber keeps a file already there rather than replacing
// it; format: the images' container (else each one's content tells).
struct WriteSettings {
  std::optional<pc98::Utf8Style> utf8;
  bool no_clobber = false;
  std::optional<pc98::ImageFormat> format;
  // A file with unreadable sectors is written as far as it reads, under
  // its name with ".partial" added.
  bool salvage = false;
};

// The name a partial text is written under.
std::string partial_name(const std::string& name);

// Flushes of the file system asked for by many threads at once, served
// together: a thread's flush returns once a flush that began after its
// call has ended, so each covers the writes of every thread waiting.
class SharedFlush {
 public:
  // False (errno set) when a flush failed, this one or any before.
  bool flush(const std::filesystem::path& dir);

 private:
  std::mutex lock_;
  std::condition_variable finished_;
  uint64_t asked_ = 0, done_ = 0;
  bool running_ = false;
  int error_ = 0;
};

// Every file of the volume into dir, named by its DOS copy name; a name
// met twice gets "~2", "~3"...  The files are written into a hidden
// folder, flushed together and then given their names: a new dir is that
// folder renamed, in one step.  A run killed before leaves the folder
// hidden, and the next one into that directory removes it.  With own_directory, a dir that is a
// symbolic link is refused rather than followed.  shared: the flush that
// threads writing other images share (else one of its own).  False
// (*error set) when dir cannot be made or used.
bool write_all_files(ImageVolume& volume, const CodeTable& table, const WriteSettings& settings,
                     const std::filesystem::path& dir, ExtractOutcome* outcome, std::string* error,
                     bool own_directory = false, SharedFlush* shared = nullptr);

// Removes the hidden folders that write_all_files runs killed before they
// were done left in dir (their process is gone): the files in them were
// never named.
void remove_stale_staging(const std::filesystem::path& dir);

}  // namespace skdisk
