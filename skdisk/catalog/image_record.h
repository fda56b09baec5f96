// One image read into the catalogue's rows: the image itself (its digest,
// container, volume label and the fsck result) and each file with its
// label fields and its text in lossless UTF-8, as cat --utf8 writes it.
// Reads without the disk BIOS, so that readers run in parallel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codetable/code_table.h"
#include "skdisk/image_volume.h"

namespace skdisk::catalog {

struct FileRecord {
  int slot = 0;
  std::string name;  // MANU0001-01
  int update_count = 0;
  std::string attributes;  // KSSF, "-" for a cleared flag
  std::string label_date;  // YYMMDD as on the label
  std::string date;        // ISO 8601, empty when the label's date is none
  int64_t size = 0;        // bytes of the extent
  bool readable = false;
  std::string text;  // UTF-8, when readable
  std::string text_sha256;
  int64_t chars = 0;
  std::string error;  // why the text cannot be read
  // "whole"; "partial": some data sectors are lost, text holds what reads
  // (each lost sector one 〓) and lost_sectors their runs ("01003-01004,...");
  // "deleted": a run of sectors undelete could bring back (slot 71 on, in
  // disk order; name the one undelete would give).
  std::string condition = "whole";
  std::string lost_sectors;
};

// The slot number given the first deleted text of an image: after every
// label slot, so that files come first in slot order.
inline constexpr int kFirstDeletedSlot = 71;

// fsck results.
inline constexpr std::string_view kClean = "clean";
inline constexpr std::string_view kProblems = "problems";
inline constexpr std::string_view kUnreadable = "unreadable";  // no container or no cylinder 0

struct ImageRecord {
  std::string path;  // absolute
  std::string sha256;
  int64_t size = 0;
  std::string format;  // raw, D88, IMD; empty when the container does not parse
  std::string volume;
  std::string data_type;
  std::string_view fsck = kClean;
  std::vector<std::string> problems;  // "slot 3: ...", "volume: ..."
  std::vector<FileRecord> files;
};

// Fills the record of the image at record->path.  Its sha256 and size are
// those of the bytes read and parsed; an image that does not parse or has
// no readable cylinder 0 is recorded as unreadable with the reason as its
// problem, and keeps the sha256 and size it was given (empty when the file
// cannot be read at all).  The container is format when given (--format),
// else told by the content.
void read_image_record(ImageVolume& volume, const CodeTable& table, std::optional<pc98::ImageFormat> format,
                       ImageRecord* record);

// Characters (code points) of UTF-8 text.
int64_t utf8_length(std::string_view text);

}  // namespace skdisk::catalog
