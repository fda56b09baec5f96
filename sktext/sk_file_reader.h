// Reading one SK text file straight off an SK floppy: the index cylinder
// through the SK floppy library's reading of it, the file's label found by
// its ten-character name, then the bytes of its data sectors in order with a
// track read-ahead (a read-ahead that fails is followed by a read of the
// wanted sector alone).
// Disk errors and a file not found are put to the program's retry hook as
// reasons; this library shows nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "pc98/disk/disk_bios.h"
#include "skfloppy/volume.h"
#include "sktext/sk_text_decoder.h"

// Why a read stopped to ask the program: repeat (true) or give up.
enum class SkReadMessage : int {
  kFileNotFound = 1,
  kNotSkFloppy = 3,
  kWriteProtected = 4,
  kNoFloppy = 5,
};

class SkFileReader : public SkByteSource {
 public:
  using DiskCall = std::function<uint8_t(const pc98::DiskRequest&)>;
  using RetryDialog = std::function<bool(SkReadMessage, uint8_t daua)>;

  static constexpr int kIndexBytes = skfloppy::kIndexImageBytes;
  static constexpr int kTrackBytes = skfloppy::kMfmTrackBytes;

  SkFileReader(DiskCall disk, RetryDialog dialog);

  // The decoder that open() resets.
  void set_decoder(SkTextDecoder* decoder) { decoder_ = decoder; }
  // Each transfer selects graphics page 1 first, where the converter's
  // buffers lie.  Off for a reader over an image of its own that never
  // touches the machine, so that several can run in threads at once.
  void set_selects_page(bool on) { selects_page_ = on; }

  // skfloppy::kReadOk: the index cylinder was read; kReadNotSk: cylinder 0
  // cannot be read (no message); kReadGaveUp: the user gave up after a
  // message.  A read answering 10h-1Fh is repeated without a message.
  int checkDrive(uint8_t daua);
  // 0 or -1.  name10: eight name and two extension characters.
  int open(uint8_t daua, std::span<const char, 10> name10);
  // As open(), on the index cylinder as last read instead of reading it
  // again: for a medium that cannot have changed since (an image held in
  // memory).
  int open_in_index_read(uint8_t daua, std::span<const char, 10> name10);
  int nextByte() override;                       // -1: no more data
  size_t read(uint8_t* out, size_t n) override;  // up to the end of the sector
  int close();

  // The index cylinder as last read, in readable form.
  std::span<const uint8_t, kIndexBytes> index_image() const { return index_; }
  int update_count() const { return fcb_.update_count; }
  int slot() const { return fcb_.slot; }
  // The open file's label names no data sector (its fields are no sector
  // addresses, or the end of data is not beyond the beginning).
  bool has_no_data() const { return fcb_.no_data; }
  // The number of data sectors the open file's label names.
  int data_sectors() const { return fcb_.no_data ? 0 : fcb_.last_sector - fcb_.first_sector + 1; }
  // A sector read of the open file that was given up ended its data early:
  // the linear number of that sector and the status of its read.
  bool read_failed() const { return fcb_.error; }
  int failed_sector() const { return fcb_.failed_sector; }
  uint8_t failed_status() const { return fcb_.failed_status; }
  int disk_calls() const { return disk_calls_; }

 private:
  struct FileControl {
    std::array<char, 10> name{};
    int slot = -1;
    uint8_t daua = 0;
    int first_sector = 0;
    int last_sector = 0;
    int end_of_data = 0;
    int current_sector = 0;
    int update_count = 0;
    bool open = false;
    bool buffer_empty = true;
    bool last_read = false;
    bool error = false;
    bool no_data = true;
    int failed_sector = 0;
    uint8_t failed_status = 0;
    std::array<uint8_t, 256> buffer{};
    int read_pos = 0;
    int read_end = 0;
  };
  struct TrackCache {
    uint8_t daua = 0;
    int cylinder = -1;
    int head = -1;
    int first_sector = 0;
    int sectors = 0;  // held from firstSector on
    bool valid = false;
    std::array<uint8_t, kTrackBytes> bytes{};
  };

  uint8_t transfer(const pc98::DiskRequest& request);
  uint8_t call(uint8_t command, uint8_t daua, int cylinder, int head, int sector, int length_code,
               std::span<uint8_t> buffer);
  int read_index_cylinder(uint8_t daua);
  bool read_sector(int linear);

  DiskCall disk_;
  RetryDialog dialog_;
  SkTextDecoder* decoder_ = nullptr;
  std::array<uint8_t, kIndexBytes> index_{};
  FileControl fcb_;
  TrackCache cache_;
  int disk_calls_ = 0;
  bool selects_page_ = true;
};
