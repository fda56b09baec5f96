// The records of extract --manifest, one JSON object a line: one for each
// image (its file, container, volume and the check of its labels and
// sectors) and one for each file written from it (where it went, its
// label's date, its sizes and checksum, and what the conversion could not
// carry over).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "skdisk/fsck.h"

namespace skdisk {

// What of an SK text has no Shift-JIS form of its own, counted in the
// converter's output: SK codes without a character (each an unmapped-code
// mark and four hexadecimal digits), and the other marks (class brackets,
// digit sets).
struct MarkCount {
  int64_t unmapped = 0;
  int64_t marks = 0;
};
MarkCount count_marks(std::string_view sjis);

struct ImageRecord {
  std::string path;
  bool read = false;  // loaded and its cylinder 0 read
  uint64_t size = 0;
  std::string sha256;  // empty when the file cannot be read
  std::string format;  // empty when it is no image
  std::string volume, data_type;
  std::vector<Finding> findings;
  std::string error;  // why it could not be extracted
};
std::string image_record(const ImageRecord& r);

struct FileRecord {
  std::string image;
  int slot = 0;
  std::string name;    // SK name, host text
  std::string output;  // empty when nothing was written
  std::string date;    // as on the label
  int64_t words = -1;  // -1: not read
  int64_t bytes = -1;
  std::string sha256;
  MarkCount lost;
  std::string read_error, error;
  bool partial = false;  // written with each unreadable sector a mark
  FileDamage damage;
};

// {"sectors": [{"first": CCHSS, "last": CCHSS, "why": ...}...], "words_lost": N}
std::string damage_json(const FileDamage& damage);
std::string file_record(const FileRecord& r);

}  // namespace skdisk
