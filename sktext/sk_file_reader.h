// Reading one SK text file straight off an SK floppy: the index cylinder
// through the SK floppy library's reading of it, the file's label found by
// its ten-character name, then the bytes of its data sectors in order with a
// track read-ahead (a read-ahead that fails is followed by a read of the
// wanted sector alone).
// Disk errors go through the converter's retry dialog on the last text row.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "pc98/disk/disk_bios.h"
#include "skfloppy/volume.h"
#include "sktext/sk_text_decoder.h"

// Messages of the converter's retry dialog.
enum class SkReadMessage : int {
  kFileNotFound = 1,
  kNotSkFloppy = 3,
  kWriteProtected = 4,
  kNoFloppy = 5,
};

// The Shift-JIS text of a message, with "*" at byte 39 for the drive letter.
const char* skReadMessageText(SkReadMessage message);
// The message as shown: the "*" replaced by the letter of the first DOS
// drive whose DA/UA is daua ("?" when none).
std::string skReadMessageFor(SkReadMessage message, uint8_t daua);

// The SK floppy retry dialog on the last text row with one of these
// messages: true for <RET> (repeat), false for <ESC> (give up).
bool skRetryDialog(SkReadMessage message, uint8_t daua);

class SkFileReader : public SkByteSource {
 public:
  using DiskCall = std::function<uint8_t(const pc98::DiskRequest&)>;
  using RetryDialog = std::function<bool(SkReadMessage, uint8_t daua)>;

  static constexpr int kIndexBytes = skfloppy::kIndexImageBytes;
  static constexpr int kTrackBytes = skfloppy::kMfmTrackBytes;

  // By default the disk BIOS and the dialog on the last row.
  SkFileReader();
  SkFileReader(DiskCall disk, RetryDialog dialog);

  // The decoder that open() resets.
  void setDecoder(SkTextDecoder* decoder) { decoder_ = decoder; }
  // Each transfer selects graphics page 1 first, where the converter's
  // buffers lie.  Off for a reader over an image of its own that never
  // touches the machine, so that several can run in threads at once.
  void setSelectsPage(bool on) { selectsPage_ = on; }

  // skfloppy::kReadOk: the index cylinder was read; kReadNotSk: cylinder 0
  // cannot be read (no message); kReadGaveUp: the user gave up after a
  // message.  A read answering 10h-1Fh is repeated without a message.
  int checkDrive(uint8_t daua);
  // 0 or -1.  name10: eight name and two extension characters.
  int open(uint8_t daua, std::span<const char, 10> name10);
  // As open(), on the index cylinder as last read instead of reading it
  // again: for a medium that cannot have changed since (an image held in
  // memory).
  int openInIndexRead(uint8_t daua, std::span<const char, 10> name10);
  int nextByte() override;  // -1: no more data
  size_t read(uint8_t* out, size_t n) override;  // up to the end of the sector
  int close();

  // The index cylinder as last read, in readable form.
  std::span<const uint8_t, kIndexBytes> indexImage() const { return index_; }
  int updateCount() const { return fcb_.updateCount; }
  int slot() const { return fcb_.slot; }
  // The open file's label names no data sector (its fields are no sector
  // addresses, or the end of data is not beyond the beginning).
  bool hasNoData() const { return fcb_.noData; }
  // A sector read of the open file that was given up ended its data early:
  // the linear number of that sector and the status of its read.
  bool readFailed() const { return fcb_.error; }
  int failedSector() const { return fcb_.failedSector; }
  uint8_t failedStatus() const { return fcb_.failedStatus; }
  int diskCalls() const { return diskCalls_; }

 private:
  struct FileControl {
    std::array<char, 10> name {};
    int slot = -1;
    uint8_t daua = 0;
    int firstSector = 0;
    int lastSector = 0;
    int endOfData = 0;
    int currentSector = 0;
    int updateCount = 0;
    bool open = false;
    bool bufferEmpty = true;
    bool lastRead = false;
    bool error = false;
    bool noData = true;
    int failedSector = 0;
    uint8_t failedStatus = 0;
    std::array<uint8_t, 256> buffer {};
    int readPos = 0;
    int readEnd = 0;
  };
  struct TrackCache {
    uint8_t daua = 0;
    int cylinder = -1;
    int head = -1;
    int firstSector = 0;
    int sectors = 0;  // held from firstSector on
    bool valid = false;
    std::array<uint8_t, kTrackBytes> bytes {};
  };

  uint8_t transfer(const pc98::DiskRequest& request);
  uint8_t call(uint8_t command, uint8_t daua, int cylinder, int head, int sector, int lengthCode,
               std::span<uint8_t> buffer);
  int readIndexCylinder(uint8_t daua);
  bool readSector(int linear);

  DiskCall disk_;
  RetryDialog dialog_;
  SkTextDecoder* decoder_ = nullptr;
  std::array<uint8_t, kIndexBytes> index_ {};
  FileControl fcb_;
  TrackCache cache_;
  int diskCalls_ = 0;
  bool selectsPage_ = true;
};
