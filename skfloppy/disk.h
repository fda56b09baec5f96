// SK floppy access through the disk BIOS: drive letters to units, the
// readiness test, the index cylinder (cylinder 0) moved as one image with a
// retry question on failure (asked of the handler the program installs),
// formatting, the fresh label cylinder and whole-track copies.  Every
// transfer is addressed by DA/UA; callers pass only SK-capable units.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "pc98/disk/disk_bios.h"
#include "skfloppy/volume.h"

namespace skfloppy {

// --- Units ---
uint8_t DriveUnit(char drive_letter);  // DA/UA of the DOS table entry, 0 when none
bool IsSkCapableDrive(char drive_letter);
int DriveCount();  // entries before the first 0 (0..26)
// Letter of the first table entry from A: on whose DA/UA is unit; '?' when none.
char drive_letter_of_unit(uint8_t unit);
// The drive a command-line argument names: as for the converter, only its
// first character counts ("B:", "b" and "B:X" all name drive B), upper-cased;
// 0 when that is no letter.
char drive_letter_argument(const char* arg);

// 0 when the drive holds no medium (sense answers 60h); otherwise the drive
// becomes the DOS default drive and the answer is 1.
int SenseDrive(char drive_letter);

// --- The index cylinder image ---
// The image TX5 and its children share: graphics page 0, plane A800h,
// offset 0; the 9,088-byte scratch area at AB00h:0380h.
IndexImage shared_index_image();
std::span<uint8_t, kIndexScratchBytes> shared_index_scratch();

// --- Disk errors ---
// Asked when a transfer of the index cylinder fails with status on unit:
// true to repeat the transfer, false to give up.  Without a handler (the
// default) every such failure is given up at once and nothing is shown.
using DiskRetryHandler = std::function<bool(uint8_t unit, uint8_t status)>;
void set_disk_retry_handler(DiskRetryHandler handler);
// The installed handler's answer for status on unit (false without one).
bool ask_disk_retry(uint8_t unit, uint8_t status);

// Results of ReadIndexCylinder.
inline constexpr int kReadOk = 0;
inline constexpr int kReadNotSk = 3;
inline constexpr int kReadGaveUp = -1;

// One BIOS transfer, as pc98::disk_bios makes it.
using DiskTransfer = std::function<uint8_t(const pc98::DiskRequest&)>;
// How a read of the index cylinder reaches the floppy: the transfer (empty:
// the disk BIOS), the question after a not-ready or write-protected status
// (empty: the installed handler) and whether the unit is initialised first.
struct IndexReadHooks {
  DiskTransfer transfer;
  DiskRetryHandler retry;
  bool initialise = true;
};

// kReadOk: image holds the floppy's cylinder 0 in readable form;
// kReadNotSk: the medium is no SK floppy (nothing asked, image unchanged);
// kReadGaveUp: the retry question was answered with give up (image
// unchanged).  A status of 10h-1Fh repeats the read without asking.  Both
// heads are read into scratch and the image is replaced only when both
// reads succeeded.
int ReadIndexCylinder(uint8_t unit, IndexImage image, const IndexReadHooks& hooks);
// Through the disk BIOS and the installed handler, after initialising the
// unit; the unit is remembered for LastIndexUnit.
int ReadIndexCylinder(uint8_t unit, IndexImage image);
int ReadIndexCylinder(uint8_t unit);  // the shared image
// 0 on success; non-zero when the handler gave up.  The image is in
// readable form afterwards in both cases.
int WriteIndexCylinder(uint8_t unit, IndexImage image);
int WriteIndexCylinder(uint8_t unit);
// The unit of the last ReadIndexCylinder through the disk BIOS.
uint8_t last_index_unit();

// --- Formatting and copying (raw status bytes, no dialog) ---
using FormatProgress = std::function<void(int track)>;  // cylinder*2 + head
// 0, or the status of the first failed format command.
int FormatSkDisk(uint8_t unit, const FormatProgress& progress);
// Writes a cylinder 0 already in EBCDIC: sectors 1-8 of head 0 with normal
// data marks, the rest with deleted-data marks.  0 or the failed status.
int WriteLabelCylinder(uint8_t unit, ConstIndexImage ebcdic_image);
// A whole track from sector 1; command 56h (read) or 55h (write), the MFM
// bit dropped on cylinder 0 head 0.  buffer holds TrackBytes(cylinder, head).
int TransferTrack(uint8_t unit, uint8_t command, int cylinder, int head, std::span<uint8_t> buffer);
// The transfers of the index cylinder without initialise, conversion, retry
// or dialog; 0 or the status of the first failure.
int ReadIndexRaw(uint8_t unit, IndexImage image);
int WriteIndexRaw(uint8_t unit, ConstIndexImage image);

// One 256-byte data sector (cylinders 1-76) or one cylinder 0 label sector
// written with the write command; answers the status byte.
int write_data_sector(uint8_t unit, int linear, std::span<const uint8_t, kMfmSectorBytes> data);
int read_data_sector(uint8_t unit, int linear, std::span<uint8_t, kMfmSectorBytes> data);
// Whole 256-byte data sectors from linear on, all on linear's track, in one
// call: they land together or not at all.
int write_data_sectors(uint8_t unit, int linear, std::span<const uint8_t> data);
// Writes back the cylinder 0 sector that holds slot (128 bytes on head 0,
// the 256-byte sector of two slots on head 1) from the readable image.
int write_slot_sector(uint8_t unit, ConstIndexImage image, int slot);

}  // namespace skfloppy
