// One SK floppy image read into memory for the reading verbs: the container
// parsed once, cylinder 0 in readable form, and each file read through the
// converter's file reader and decoder exactly as TXSK2PC reads it.  Works
// without the disk BIOS, so that several images can be read at once, one
// per thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codetable/code_table.h"
#include "pc98/disk/image_store.h"
#include "sktext/sk_file_reader.h"
#include "sktext/sk_text_decoder.h"
#include "skfloppy/volume.h"

namespace skdisk {

class ImageVolume {
 public:
  ImageVolume();
  ImageVolume(const ImageVolume&) = delete;
  ImageVolume& operator=(const ImageVolume&) = delete;

  // Reads and parses the file (a journal left by a killed writer is
  // finished first).  False with a message (without the path) when the
  // file is missing or malformed.
  // The container is format when given, else told by the content.  With
  // sha256 given, the SHA-256 of the file's bytes goes there.
  bool load(const std::string& path, std::string* error, std::optional<pc98::ImageFormat> format = std::nullopt,
            std::string* sha256 = nullptr);
  // The size of the file loaded (0 for an image adopted).
  uint64_t file_size() const { return file_size_; }
  // The same for a reader of the labels alone: only cylinder 0 is read
  // where the container allows (raw, D88), else the whole file.
  bool load_labels(const std::string& path, std::string* error, std::optional<pc98::ImageFormat> format = std::nullopt);
  // Takes an image already in memory instead.
  void adopt(pc98::DiskImage image);
  const pc98::DiskImage& disk() const { return disk_; }

  // True when cylinder 0 reads in the SK frame; index() is valid then.
  bool read_index();
  // Why it does not: the first run of its sectors that cannot be read
  // (empty when they all read).
  std::string index_error() const;
  skfloppy::IndexImage index() { return index_; }

  // The text of the file as TXSK2PC writes it, without the final 0x1A.
  // The file is found by name as the converter finds it; with slot >= 0 a
  // file of that name in an earlier slot is an error, not its text.
  bool read_text(const CodeTable& table, const skfloppy::SkName& name, std::string* out,
                 std::string* error, int slot = -1);
  // The bytes of the file's data sectors as stored.
  // Both fail, with a message naming the sector, when a data sector of the
  // file cannot be read, and when its label names no data sector.
  bool read_data(const skfloppy::SkName& name, std::vector<uint8_t>* out, std::string* error);
  // The bytes of the data sectors the last read_text read.
  size_t last_file_bytes() const { return bytes_.data.size(); }

  // The runs of sectors first..last (linear numbers, cylinder 0 head 0 in
  // single density) that cannot be read, each with the status of its read.
  struct BadRun {
    int first;
    int last;
    uint8_t status;
  };
  std::vector<BadRun> unreadable(int first, int last) const;
  // unreadable_text of a run, with where the image file is broken when
  // the sectors were lost with a part of it that cannot be read.
  std::string unreadable_why(int first, int last, uint8_t status) const;
  // Why the sector of linear number n does not read (kNone when it does).
  pc98::SectorFault sector_fault(int linear) const;

 private:
  // The bytes of a file already read, handed to the decoder.
  class FileBytes : public SkByteSource {
   public:
    std::vector<uint8_t> data;
    size_t pos = 0;
    int nextByte() override { return pos < data.size() ? data[pos++] : -1; }
    size_t read(uint8_t* out, size_t n) override;
  };

  uint8_t call(const pc98::DiskRequest& request);
  // count sectors from linear on, all on one track.
  uint8_t read_sectors(int linear, int count) const;
  bool read_file(const skfloppy::SkName& name, int slot, std::vector<uint8_t>* out, std::string* error);

  pc98::DiskImage disk_;
  SkFileReader reader_;
  FileBytes bytes_;
  SkWordSource words_{bytes_};
  // The decoder of the last table used (its lookup map is built once per
  // table, not per file).
  std::unique_ptr<SkTextDecoder> decoder_;
  const CodeTable* decoder_table_ = nullptr;
  std::array<uint8_t, skfloppy::kIndexImageBytes> index_{};
  bool index_read_ = false;  // of the image loaded now
  uint64_t file_size_ = 0;
};

// The files of a readable image in slot order: slots holding "HD" that are
// not the whole-disk label.
std::vector<int> file_slots(skfloppy::IndexImage image);

// The name of the container format ("raw", "D88", "IMD").
const char* format_name(pc98::ImageFormat format);

// "sector 02101 cannot be read (status E0h: ...)" for a run of one
// sector, "sectors 02101-02126 ..." for more.
std::string unreadable_text(int first, int last, uint8_t status);

}  // namespace skdisk
