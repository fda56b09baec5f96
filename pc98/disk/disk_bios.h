// The floppy disk BIOS (interrupt 1Bh) over disk-image files.
//
// The call takes the system's command byte (operation in the low nibble,
// 10h seek, 40h double density), the DA/UA of the unit, C/H/R/N and a buffer
// whose size is the byte count, and answers the status byte a real
// controller gives: 00h success, 60h no medium, 70h write-protected, a medium
// error when the track lacks the requested density or sector size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "pc98/disk/disk_image.h"

namespace pc98 {

namespace disk_cmd {
inline constexpr uint8_t kInitialise = 0x03;
inline constexpr uint8_t kSense = 0x04;
inline constexpr uint8_t kWriteData = 0x05;
inline constexpr uint8_t kReadData = 0x06;
inline constexpr uint8_t kWriteDeletedData = 0x09;
inline constexpr uint8_t kFormatTrack = 0x0D;
inline constexpr uint8_t kSeekFlag = 0x10;
inline constexpr uint8_t kMfmFlag = 0x40;
}  // namespace disk_cmd

namespace disk_status {
inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kNotReady = 0x60;
inline constexpr uint8_t kWriteProtected = 0x70;
inline constexpr uint8_t kEquipmentCheck = 0x40;  // unit has no drive
inline constexpr uint8_t kMissingAddressMark = 0xE0;
inline constexpr uint8_t kNoData = 0xC0;  // sector not found
inline constexpr uint8_t kDataError = 0xB0;
inline constexpr uint8_t kAbnormalEnd = 0x80;  // the image cannot hold or take the request
}  // namespace disk_status

struct DiskRequest {
  uint8_t command = 0;
  uint8_t da_ua = 0;
  uint8_t cylinder = 0;
  uint8_t head = 0;
  uint8_t sector = 1;         // first sector; for a format: the fill byte
  uint8_t length_code = 0;    // N: 128 << N bytes per sector
  std::span<uint8_t> buffer;  // byte count = buffer.size(); format: C/H/R/N list
};

// The one builder of requests: command byte, DA/UA, C/H/R/N and the buffer.
DiskRequest disk_request(uint8_t command, uint8_t da_ua, int cylinder, int head, int sector, int length_code,
                         std::span<uint8_t> buffer);

uint8_t disk_bios(const DiskRequest& request);

// Why the last call that did not answer 00h failed, in host terms (UTF-8):
// a malformed image, a failed write of the image file.  Empty otherwise.
const std::string& disk_last_error();
// The host's error number behind disk_last_error when a host call failed
// (ENOSPC, EROFS, EIO ...), so that a program can say what happened; 0
// when the failure was no host error (a malformed image) or none.
int disk_last_host_error();
// Set when the last write (or batch commit) answered 00h but its change
// could not go into the image file yet: it is kept in the image's journal
// and completed at the next use.  Empty otherwise.
const std::string& disk_last_notice();

// Whether floppy unit da_ua holds a floppy never formatted: its image file
// is not there yet (formatting makes it).
bool disk_unformatted(uint8_t da_ua);

// Forget the images read so far (tests that change files behind the BIOS),
// and the containers named for units.
void disk_forget_images();
// The image of floppy unit da_ua is read as format instead of by its
// content (the user named its container).
void disk_set_image_format(uint8_t da_ua, ImageFormat format);
// Changes the container's own fields of the image in unit da_ua (the D88
// disk name, the IMD comment), not its tracks; the change lands with the
// next write.  Call with the image held.  False when the unit holds no
// image that can be read.
bool disk_edit_container(uint8_t da_ua, const std::function<void(DiskImage&)>& edit);

// Holds the image of unit da_ua for the calls made while it lives, so that
// a read, the plan made from it and the writes land as one, with no other
// program's change between them.  held() is false when the unit holds no
// image file or the lock cannot be taken; the calls then lock one by one.
class DiskHold {
 public:
  explicit DiskHold(uint8_t da_ua);
  ~DiskHold();
  DiskHold(const DiskHold&) = delete;
  DiskHold& operator=(const DiskHold&) = delete;
  bool held() const { return held_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool held_ = false;
};

// Holds the image of unit da_ua for reading while it lives: one shared lock
// and one load of the whole file, from which every read meanwhile is
// answered - for a reader of many tracks, which would otherwise lock, check
// and read the file once per track.  held() is false when the unit holds no
// image that can be read so (a missing file, a landing to finish, another
// hold in progress); the reads then go one by one.  Writes to the image
// meanwhile answer not ready.
class DiskReadHold {
 public:
  explicit DiskReadHold(uint8_t da_ua);
  ~DiskReadHold();
  DiskReadHold(const DiskReadHold&) = delete;
  DiskReadHold& operator=(const DiskReadHold&) = delete;
  bool held() const { return held_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool held_ = false;
};

// Holds the shared lock of the image of unit da_ua while it lives, so that
// the reads meanwhile - each of a track or two, straight from the file -
// see one state of it without locking and checking the file per read: for
// a short reader that never waits for anyone (a quiet preview).  held() is
// false when it could not be taken (a missing file, a landing to finish,
// another hold in progress); the reads then lock one by one.  Writes to
// the image meanwhile answer not ready.
class DiskReadLock {
 public:
  explicit DiskReadLock(uint8_t da_ua);
  ~DiskReadLock();
  DiskReadLock(const DiskReadLock&) = delete;
  DiskReadLock& operator=(const DiskReadLock&) = delete;
  bool held() const { return held_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool held_ = false;
};

// The writes to the image of unit da_ua while it lives, landed as one by
// commit(): what the user starts with one key or one command - a delete of
// several files, a format, a sort written back - lands all or none, and a
// failure, a kill or a crash before commit leaves the image as it was.
// Reads meanwhile see the writes.  The image is held as by DiskHold.
// Writes not committed are dropped when it ends.  A batch made while one
// of the same image is in progress joins it (its commit is the outer
// one's); one of another image is not active.  Outside a batch every write
// call lands by itself.
class DiskBatch {
 public:
  explicit DiskBatch(uint8_t da_ua);
  ~DiskBatch();
  DiskBatch(const DiskBatch&) = delete;
  DiskBatch& operator=(const DiskBatch&) = delete;
  // False when the unit holds no image file or the image cannot be held:
  // the writes then land one by one as without a batch.
  bool active() const { return active_; }
  // True when the writes have landed (or there were none); false with
  // disk_last_error() set, the image file as it was.
  bool commit();

 private:
  DiskHold hold_;
  std::string path_;
  bool active_ = false;
  bool joined_ = false;
};

}  // namespace pc98
