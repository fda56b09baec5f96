// Writing the files of SK images into host directories: get -a for one
// image and extract for many, in parallel.  Names read off an image become
// single host file names inside the chosen directory, never a path.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "codetable/code_table.h"
#include "skdisk/image_volume.h"

namespace skdisk {

// The host name of a DOS copy name read off an image (Shift-JIS): UTF-8,
// "/" "\" and control bytes replaced by "_", "." and ".." (and an empty
// name) prefixed with "_".
std::string safe_host_name(std::string_view sjis_name);

// The file's bytes as get writes them: the converter's DOS text with its
// final 0x1A, or the lossless UTF-8 without it.
std::string output_bytes(const std::string& text, bool utf8);

// Replaces path atomically: a temporary file beside it, renamed over it
// when complete (a symbolic link at path is replaced, not followed).
bool write_file_replacing(const std::filesystem::path& path, std::string_view bytes, std::string* error);

// Creates path with bytes only when no file of that name is there (the
// test and the creation are one step); *kept is set when one is.
bool write_file_if_new(const std::filesystem::path& path, std::string_view bytes, bool* kept, std::string* error);

struct ExtractOutcome {
  int files = 0;
  int kept = 0;  // files already there, left as they are (no_clobber)
  std::vector<std::string> failures;  // "NAME: reason"
};
// Every file of the volume into dir (created when missing), named by its
// DOS copy name; a name met twice gets "~2", "~3"...  no_clobber: a file
// already there is kept, not replaced.
bool write_all_files(ImageVolume& volume, const CodeTable& table, bool utf8, const std::filesystem::path& dir,
                   ExtractOutcome* outcome, std::string* error, bool no_clobber = false);

// extract: each image into dir/STEM/ with jobs threads; a progress line on
// err when progress is set; the summary of failures.  The images' container
// is format when given, else told by each one's content; no_clobber keeps
// the files already there (counted in a note on err).  The exit code.
int extract_images(const std::vector<std::string>& images, const std::filesystem::path& dir, int jobs,
                  bool utf8, const CodeTable& table, bool progress, std::ostream& out, std::ostream& err,
                  std::optional<pc98::ImageFormat> format = std::nullopt, bool no_clobber = false);

}  // namespace skdisk
