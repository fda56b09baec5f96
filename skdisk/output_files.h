// Writing the files of SK images into host directories (get, get -a and
// extract): every file lands whole, flushed before it gets its name.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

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

// One file written into a hidden folder, waiting for its name.
struct StagedFile {
  std::string name;  // empty: a file already there was kept, nothing to name
  // Its manifest record, when records are kept: an index into them (the
  // records grow while the image is written).
  std::optional<size_t> record;
  std::string display;  // host text, for messages
};

// An image's files written into a hidden folder (stage_all_files) that a
// flush of the file system must cover before name_staged_files names them.
struct StagedImage {
  std::filesystem::path dir, stage;
  bool exists = false;  // dir was there already: the files are named one by one
  bool stage_made = false;
  bool own_directory = false;
  bool no_clobber = false;
  std::vector<StagedFile> files;
  // The hidden folder, open since before the first file was written into
  // it: a flush through it reports what went wrong with any of them.
  int stage_fd = -1;
  dev_t device = 0;  // the file system of the hidden folder

  StagedImage() = default;
  StagedImage(StagedImage&& other) noexcept;
  StagedImage& operator=(StagedImage&& other) noexcept;
  StagedImage(const StagedImage&) = delete;
  StagedImage& operator=(const StagedImage&) = delete;
  ~StagedImage();
  // True when a file waits in the hidden folder for its name.
  bool needs_flush() const;
};

// Every file of the volume into dir, named by its DOS copy name; a name
// met twice gets "~2", "~3"...  The files are written into a hidden folder
// and wait there, unnamed, in *staged.  With own_directory, a dir that is
// a symbolic link is refused rather than followed.  False (*error set)
// when dir cannot be made or used; the files that cannot be read or
// written are in outcome's failures.
bool stage_all_files(ImageVolume& volume, const CodeTable& table, const WriteSettings& settings,
                     const std::filesystem::path& dir, ExtractOutcome* outcome, std::string* error, bool own_directory,
                     StagedImage* staged);

// Once a flush that began after stage_all_files returned has ended: the
// files under their names (a new dir is the hidden folder renamed, in one
// step).  *sync_dir receives the directory whose entries must then be
// flushed (empty: none).  False (*error set) when the new directory cannot
// be named; a file that cannot is among outcome's failures.
bool name_staged_files(StagedImage& staged, ExtractOutcome* outcome, std::string* error, std::string* sync_dir);

// When the flush failed: the hidden folder and its files removed.
void drop_staged_files(StagedImage& staged);

// stage_all_files, a flush of the file system, name_staged_files and the
// flush of the names, for one image.  A run killed before the names leaves
// the folder hidden, and the next one into that directory removes it.
bool write_all_files(ImageVolume& volume, const CodeTable& table, const WriteSettings& settings,
                     const std::filesystem::path& dir, ExtractOutcome* outcome, std::string* error,
                     bool own_directory = false);

// Staged images from many threads named in batches: one flush of the file
// system covers every image handed over before it began; then each image
// of the batch is named, and each directory that took names is flushed
// once for the batch.  The threads go on staging the next images while a
// batch is flushed; at most max_waiting images wait for a flush at a time
// (the rest of their threads wait), so that a kill loses little.
class GroupCommit {
 public:
  // Called on the thread that names the batch, once the image's files are
  // named and their names flushed (ok), or have failed (error, the
  // image's files removed).
  using Done = std::function<void(bool ok, const std::string& error)>;

  // root: the directory the images are written under; its file system is
  // flushed once for each batch.
  GroupCommit(std::filesystem::path root, size_t max_waiting);
  ~GroupCommit();
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Hands over an image's staged files and the outcome they report to.
  void add(StagedImage staged, ExtractOutcome* outcome, Done done);
  // Names everything handed over; returns once every Done has been called.
  void finish();

 private:
  struct Waiting {
    StagedImage staged;
    ExtractOutcome* outcome;
    Done done;
  };
  void run();
  // The batch's flushes: one of the file system of root (an open
  // directory on root_device; its error is kept for every later batch),
  // and one through the folder of each image on another file system.
  // False (errno set) when one failed.
  bool flush(const std::vector<Waiting>& batch, int root, dev_t root_device, std::vector<bool>* flushed);

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Waiting> waiting_;
  std::filesystem::path root_;
  size_t max_waiting_;
  bool closing_ = false;
  int root_fd_ = -1;
  dev_t root_device_ = 0;
  int root_error_ = 0;
  std::thread namer_;
};

// Removes the hidden folders that runs killed before they were done left
// in dir (their process is gone): the files in them were
// never named.
void remove_stale_staging(const std::filesystem::path& dir);

}  // namespace skdisk
