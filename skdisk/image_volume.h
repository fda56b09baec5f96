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
#include <span>
#include <string>
#include <vector>

#include "codetable/code_table.h"
#include "pc98/disk/image_store.h"
#include "skfloppy/volume.h"
#include "sktext/sk_file_reader.h"
#include "sktext/sk_text_decoder.h"
#include "sktext/undelete.h"

namespace skdisk {

// Why a sector cannot be read: no such sector (or no track) on the medium,
// a data error (CRC, short data, data never recorded), a deleted-data mark
// where data was wanted, or a sector past the end of a container cut short.
enum class SectorFault : uint8_t { kMissing, kCrcError, kDeletedMark, kBeyondContainer };
// "missing", "crc-error", "deleted-data", "beyond-container".
const char* fault_name(SectorFault fault);

// Runs of sectors (linear numbers) that cannot be read, each with the
// status of its read and why.
struct BadRun {
  int first;
  int last;
  uint8_t status;
  SectorFault fault;
};

// What of a file's data sectors cannot be read.
struct FileDamage {
  std::vector<BadRun> runs;
  int64_t sectors = 0;  // unreadable sectors in all
  // Each sector holds 128 SK words.
  int64_t words_lost() const { return sectors * (skfloppy::kMfmSectorBytes / 2); }
  bool whole() const { return sectors == 0; }
};

// The Shift-JIS geta mark that stands for each unreadable sector in a
// salvaged text.
inline constexpr char kGetaMark[] = "\x81\xAC";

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
  // finish_landing false leaves the file untouched: a journal left there
  // is applied in memory only.
  bool load(const std::string& path, std::string* error, std::optional<pc98::ImageFormat> format = std::nullopt,
            std::string* sha256 = nullptr, bool finish_landing = true);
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
  bool read_text(const CodeTable& table, const skfloppy::SkName& name, std::string* out, std::string* error,
                 int slot = -1);
  // The bytes of the file's data sectors as stored.
  // Both fail, with a message naming the sector, when a data sector of the
  // file cannot be read, and when its label names no data sector.
  bool read_data(const skfloppy::SkName& name, std::vector<uint8_t>* out, std::string* error);
  // The bytes of the data sectors the last read_text read.
  size_t last_file_bytes() const { return bytes_.data.size(); }
  // The words of the readable sectors the last salvage_text decoded.
  size_t salvaged_words() const { return salvaged_words_; }

  // The runs of sectors first..last (linear numbers, cylinder 0 head 0 in
  // single density) that cannot be read, each with the status of its read.
  std::vector<BadRun> unreadable(int first, int last) const;
  // unreadable_text of a run, with where the image file is broken when
  // the sectors were lost with a part of it that cannot be read.
  std::string unreadable_why(const BadRun& run) const;
  // What the container says of the sector of linear number n (kNone: it reads).
  pc98::SectorFault pc98_fault(int linear) const;
  // Why the sector of linear number n did not read with status.
  SectorFault fault_of(int linear, uint8_t status) const;

  // The runs of sectors undelete could bring back (sktext/undelete.h), an
  // unreadable sector ending a run.
  std::vector<DeletedRun> deleted_runs() const;

  // One 256-byte data sector; the status of its read (0: read).
  uint8_t read_sector(int linear, std::span<uint8_t, skfloppy::kMfmSectorBytes> out) const;
  // The data sectors of the file in slot, as the converter's reader takes
  // them, that cannot be read.
  FileDamage file_damage(int slot);
  // What can be read of the file in slot, in order: each run of readable
  // sectors decoded as the converter decodes a file, each unreadable sector
  // one geta mark.  damage receives what was lost.  False (with a message)
  // only when the label names no data sector.
  bool salvage_text(const CodeTable& table, int slot, std::string* out, FileDamage* damage, std::string* error);
  // Decodes bytes as one SK file's data, as the converter does, appending
  // the text to out.
  void decode_into(const CodeTable& table, std::vector<uint8_t> bytes, std::string* out);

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
  // The sectors the converter's reader takes for the file in slot:
  // false when its label names none.
  bool data_range(int slot, int* first, int* last);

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
  size_t salvaged_words_ = 0;
};

// The files of a readable image in slot order: slots holding "HD" that are
// not the whole-disk label.
std::vector<int> file_slots(skfloppy::IndexImage image);

// The name of the container format ("raw", "D88", "IMD").
const char* format_name(pc98::ImageFormat format);

// "sector 02101 cannot be read (status E0h: ...; missing)" for a run of
// one sector, "sectors 02101-02126 ..." for more.
std::string unreadable_text(const BadRun& run);

}  // namespace skdisk
