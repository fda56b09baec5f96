// An SK floppy image as a folder of host files, for skdisk mount: each file
// of the floppy under the name extract gives it, its text as get writes it
// (UTF-8, or the DOS Shift-JIS text with its end mark), dated by its label.
// Changes land on the image one at a time by the rules for adding files,
// through the disk BIOS with its locks and journal, as every other writer's.
// Answers are 0 or a negative errno, as a file system answers, with the
// reason in words beside it.  Knows nothing of FUSE.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codetable/code_table.h"
#include "pc98/text/charset.h"
#include "skfloppy/volume.h"

namespace skdisk {

struct FolderFile {
  std::string host_name;
  skfloppy::SkName sk_name{};
  std::string bytes;  // the text as the folder shows it
  int64_t mtime = 0;  // seconds since the epoch
  int update_count = 0;
};

struct FolderSettings {
  std::string image;  // the image file's host path
  bool sjis = false;  // DOS Shift-JIS text instead of UTF-8
  bool read_only = false;
  std::optional<std::string> table;  // the code table's host path (default: the configured one)
};

class FloppyFolder {
 public:
  explicit FloppyFolder(FolderSettings settings) : settings_(std::move(settings)) {}

  // Reads the image again when it changed since the last read (another
  // program's landing); 0, or -errno with the reason.
  int refresh(std::string* reason);
  const std::vector<FolderFile>& files() const { return files_; }
  const FolderFile* find(std::string_view host_name) const;
  // What TXUNDEL could bring back: each deleted run of sectors under the
  // name undelete would give it, its text as far as it reads; undated.
  const std::vector<FolderFile>& deleted() const { return deleted_; }
  const FolderFile* find_deleted(std::string_view host_name) const;
  bool read_only() const { return settings_.read_only || !writable_; }
  // When the image file last changed (seconds), for the folder's own times.
  int64_t image_mtime() const { return stamp_.mtime_sec; }

  // The SK name a host name stands for: "NAME.EX" or "NAME" as extract
  // names files, letters of either case; nullopt when the floppy cannot
  // hold such a name.
  static std::optional<skfloppy::SkName> sk_name_of(std::string_view host_name);

  // The text bytes (as the folder shows them) as the file host_name: a new
  // file is added, one already there replaced (its update count raised).
  int write_file(std::string_view host_name, std::string_view bytes, std::string* reason);
  int remove(std::string_view host_name, std::string* reason);
  int rename(std::string_view from, std::string_view to, std::string* reason);

 private:
  struct Stamp {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtime_sec = 0, mtime_nsec = 0, ctime_nsec = 0;
    bool operator==(const Stamp&) const = default;
  };
  bool load_table(std::string* reason);
  int reload(std::string* reason);
  // The SK words of text bytes as the folder shows them.
  int encode(std::string_view bytes, std::vector<uint8_t>* data, std::string* reason);
  // Runs change on cylinder 0 held from its read to its write.
  int edit_index(const std::function<int(skfloppy::IndexImage)>& change, std::string* reason);
  int writable_or_fail(std::string* reason) const;

  FolderSettings settings_;
  CodeTable table_;
  bool table_loaded_ = false;
  std::optional<Stamp> stamp_read_;
  Stamp stamp_;
  bool writable_ = true;
  std::vector<FolderFile> files_;
  std::vector<FolderFile> deleted_;
};

}  // namespace skdisk
