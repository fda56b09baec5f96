// Writing the files of SK images into host directories: get -a for one
// image and extract for many, in parallel.  Names read off an image become
// single host file names inside the chosen directory, never a path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codetable/code_table.h"
#include "pc98/text/charset.h"
#include "skdisk/image_volume.h"

namespace skdisk {

// The host name of a DOS copy name read off an image (Shift-JIS): UTF-8,
// "/" "\" and control bytes replaced by "_", a name that would be hidden
// (a leading dot: ".", ".." among them) or is empty prefixed with "_".
std::string safe_host_name(std::string_view sjis_name);

// The file's bytes as get writes them: the converter's DOS text with its
// final 0x1A, or (utf8 given) the lossless UTF-8 in that style without it.
std::string output_bytes(const std::string& text, const std::optional<pc98::Utf8Style>& utf8);

// The modification time of a file written from a label dated yymmdd:
// 00:00 local time of that day (seconds since the epoch); nullopt when the
// label's date is no date, and the file keeps the time of writing.
std::optional<int64_t> label_mtime(std::string_view yymmdd);

// A file that gets its name only once it is whole, so that a process
// killed while writing it leaves no part of it under any name: it is
// written unnamed in its directory (O_TMPFILE) or, where the file system
// has no such files, under a hidden temporary name beside it, removed
// again unless the file is published.
class WholeFile {
 public:
  explicit WholeFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  bool open(std::string* error);
  // More bytes; with mtime, the file's times are set to it afterwards.
  bool append(std::string_view bytes, std::optional<int64_t> mtime, std::string* error);
  // The file under its name when nothing has that name; *taken is set
  // when something has (a link there is not followed).
  bool publish_new(bool* taken, std::string* error);
  // The file under its name, replacing in one step whatever has it.
  bool publish_over(std::string* error);

 private:
  std::filesystem::path temp_name() const;
  bool name_unnamed(const std::filesystem::path& name, std::string* error);
  bool close_named(std::string* error);
  bool fail(const char* what, std::string* error) const;

  std::filesystem::path path_, temp_;
  int fd_ = -1;
};

// Replaces path atomically: a WholeFile, named path when nothing has that
// name, else renamed over it (a symbolic link at path is replaced, not
// followed).  A
// regular file of one link there that already holds exactly bytes is left
// as it is.  The file gets mtime as its modification time, or the time of
// writing.
bool write_file_replacing(const std::filesystem::path& path, std::string_view bytes, std::string* error,
                          std::optional<int64_t> mtime = std::nullopt);

struct FileRecord;

// Creates path with bytes only when no file of that name is there (the
// test and the creation are one step); *kept is set when one is.  The new
// file gets mtime as write_file_replacing gives it.
bool write_file_if_new(const std::filesystem::path& path, std::string_view bytes, bool* kept, std::string* error,
                       std::optional<int64_t> mtime = std::nullopt);

struct ExtractOutcome {
  int files = 0;
  int kept = 0;  // files already there, left as they are (no_clobber)
  std::vector<std::string> partial;  // "NAME: what was lost", written all the same (salvage)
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

// Every file of the volume into dir (created when missing), named by its
// DOS copy name; a name met twice gets "~2", "~3"...
bool write_all_files(ImageVolume& volume, const CodeTable& table, const WriteSettings& settings,
                     const std::filesystem::path& dir, ExtractOutcome* outcome, std::string* error);

// Takes the manifest's lines, an image's at a time; false when they cannot
// be written (it is then called no more).
using ManifestSink = std::function<bool(std::string_view lines)>;

// extract: each image into dir/STEM/ with jobs threads; a progress line on
// err when progress is set; the summary of failures (files kept by
// no_clobber counted in a note on err).  With manifest set, the records of
// every image and file go to it in the order of the images.  The exit code.
int extract_images(const std::vector<std::string>& images, const std::filesystem::path& dir, int jobs,
                   const WriteSettings& settings, const CodeTable& table, bool progress, const ManifestSink& manifest,
                   std::ostream& out, std::ostream& err);

}  // namespace skdisk
