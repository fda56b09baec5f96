/*
 * Moves the index cylinder, whole tracks and single sectors between memory and a floppy through
 * the PC-98 disk BIOS. Cylinder 0 head 0 is FM with 128-byte sectors, the other tracks are MFM.
 * The index is EBCDIC on disk: ReadIndexCylinder, WriteIndexCylinder and write_slot_sector convert
 * it, while the raw, label, track and data sector calls pass bytes through unchanged. Only the
 * first two repeat failed transfers, asking the retry handler kept in module(); the others hand
 * the status back at once.
 */
#include "skfloppy/disk.h"

#include <array>
#include <cstring>
#include <utility>

#include "pc98/core/bios.h"
#include "pc98/core/machine.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/dos/dos.h"
#include "skfloppy/ebcdic.h"

namespace skfloppy {

namespace {

using pc98::DiskRequest;
namespace cmd = pc98::disk_cmd;

// Each MFM command is its FM twin plus 40h.
constexpr uint8_t kReadFm = 0x16, kReadMfm = 0x56;
constexpr uint8_t kWriteFm = 0x15, kWriteMfm = 0x55;
constexpr uint8_t kWriteDeletedFm = 0x19, kWriteDeletedMfm = 0x59;
constexpr uint8_t kFormatFm = 0x1D, kFormatMfm = 0x5D;
// A write that keeps answering 10h-1Fh is repeated this often before its
// status counts as an error.
constexpr int kTransientRetries = 1000;

struct DiskModule {
  // Set by the ReadIndexCylinder overloads without hooks, and 0 until one of them runs.
  uint8_t last_unit = 0;
  DiskRetryHandler retry;
};
DiskModule& module() {
  // Built on first use, so a handler can be set even during static initialisation.
  static DiskModule m;
  return m;
}

// n is the sector size code, 128 << n bytes: 0 for the FM track, 1 for MFM.
uint8_t call(uint8_t command, uint8_t unit, int cylinder, int head, int sector, int n, std::span<uint8_t> buffer) {
  return pc98::disk_bios(pc98::disk_request(command, unit, cylinder, head, sector, n, buffer));
}

uint8_t call_const(uint8_t command, uint8_t unit, int cylinder, int head, int sector, int n,
                   std::span<const uint8_t> buffer) {
  // Writes only read from the buffer.
  return call(command, unit, cylinder, head, sector, n,
              std::span<uint8_t>(const_cast<uint8_t*>(buffer.data()), buffer.size()));
}

// Statuses are sorted by their high digit; the low digit does not matter.
bool transient(uint8_t s) { return s >= 0x10 && s <= 0x1F; }
bool not_ready(uint8_t s) { return s >= 0x60 && s <= 0x6F; }
bool write_protected(uint8_t s) { return s >= 0x70 && s <= 0x7F; }

void initialise(uint8_t unit) { call(cmd::kInitialise, unit, 0, 0, 0, 0, {}); }

// Reads head 0 then head 1 of cylinder 0 into image; 0 or the failed status.
template <class Transfer>
uint8_t read_index(const Transfer& transfer, uint8_t unit, IndexImage image) {
  uint8_t s = transfer(pc98::disk_request(kReadFm, unit, 0, 0, 1, 0, image.first(kFmTrackBytes)));
  if (s != 0) return s;
  return transfer(pc98::disk_request(kReadMfm, unit, 0, 1, 1, 1, image.subspan(kFmTrackBytes)));
}

// The writes of write land as one: cylinder 0 is never left half written
// (inside a larger batch they land with it).
template <class Write>
uint8_t as_one(uint8_t unit, Write write) {
  // Returning before commit() keeps the writes made so far from landing. A commit that fails is
  // reported as write protected.
  pc98::DiskBatch batch(unit);
  const uint8_t s = write();
  if (s != 0) return s;
  return batch.commit() ? 0 : pc98::disk_status::kWriteProtected;
}

// The image must already be EBCDIC. Head 0 goes out as sectors 1-8 (8 * 128 = 1024 bytes) and 9-26
// (18 * 128 = 2304), then head 1 in one call.
uint8_t write_index(uint8_t unit, ConstIndexImage image) {
  return as_one(unit, [&] {
    uint8_t s = call_const(kWriteFm, unit, 0, 0, 1, 0, image.first(1024));
    if (s != 0) return s;
    s = call_const(kWriteFm, unit, 0, 0, 9, 0, image.subspan(1024, 2304));
    if (s != 0) return s;
    return call_const(kWriteMfm, unit, 0, 1, 1, 1, image.subspan(kFmTrackBytes));
  });
}

}  // namespace

// --- Units ---

uint8_t DriveUnit(char drive_letter) {
  // Both cases are accepted: 'c' and 'C' give index 2. A result of 0 means the letter has no unit.
  const int index = (drive_letter >= 'a' ? drive_letter - 'a' : drive_letter - 'A');
  if (index < 0 || index >= pc98::kDriveLetters) return 0;
  if (index >= DriveCount()) return 0;  // a 0 entry ends the table
  return pc98::state().dos.daua[index];
}

// Units 90h-9Fh qualify; a letter without a unit gives 0 and so fails.
bool IsSkCapableDrive(char drive_letter) { return (DriveUnit(drive_letter) >> 4) == 0x9; }

int DriveCount() {
  const auto& table = pc98::state().dos.daua;
  int n = 0;
  while (n < pc98::kDriveLetters && table[n] != 0) ++n;
  return n;
}

char drive_letter_of_unit(uint8_t unit) {
  const int count = DriveCount();
  // Unit 0 always yields '?', because the count stops before the first 0 entry.
  for (int i = 0; i < count; ++i)
    if (pc98::state().dos.daua[i] == unit) return static_cast<char>('A' + i);
  return '?';
}

char drive_letter_argument(const char* arg) {
  // Only the first character counts, so "b:" gives 'B'; an empty argument gives 0. arg must not be
  // null.
  const char c = arg[0];
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c : 0;
}

// Returns 1 when ready, and then also resets the DOS disk state and makes the drive the default
// one. A drive that is not ready leaves both alone.
int SenseDrive(char drive_letter) {
  const int drive = drive_letter >= 'a' ? drive_letter - 'a' : drive_letter - 'A';
  // A DOS drive on a host directory has no medium the disk BIOS could sense:
  // it is ready while its directory is there.
  const bool ready = IsSkCapableDrive(drive_letter)
                         ? call(cmd::kSense, DriveUnit(drive_letter), 0, 0, 0, 0, {}) != pc98::disk_status::kNotReady
                         : pc98::dos_drive_ready(drive);
  if (!ready) return 0;
  pc98::dos_reset_disk();
  pc98::dos_set_default_drive(drive);
  return 1;
}

// --- The shared image ---

IndexImage shared_index_image() {
  // The view aliases page 0 of the blue graphics plane: each call returns the same bytes, and
  // drawing there overwrites the index.
  auto& plane = pc98::state().graphics.plane[0][pc98::kPlaneBlue];
  return IndexImage(plane.data(), kIndexImageBytes);
}

std::span<uint8_t, kIndexScratchBytes> shared_index_scratch() {
  auto& plane = pc98::state().graphics.plane[0][pc98::kPlaneBlue];
  // Paragraphs from the start of the plane, 16 bytes each: 300h * 16 + 380h = 3380h.
  constexpr size_t kScratchOffset = (0xAB00 - 0xA800) * 16 + 0x0380;
  static_assert(kScratchOffset + kIndexScratchBytes <= pc98::kPlaneBytes);
  return std::span<uint8_t, kIndexScratchBytes>(plane.data() + kScratchOffset, kIndexScratchBytes);
}

uint8_t last_index_unit() { return module().last_unit; }

// --- Disk errors ---

void set_disk_retry_handler(DiskRetryHandler handler) { module().retry = std::move(handler); }

// True asks for another attempt; with no handler set the answer is no.
bool ask_disk_retry(uint8_t unit, uint8_t status) { return module().retry && module().retry(unit, status); }

// --- Index cylinder ---

int ReadIndexCylinder(uint8_t unit, IndexImage image, const IndexReadHooks& hooks) {
  if (hooks.initialise) initialise(unit);
  const auto transfer = [&](const DiskRequest& rq) {
    // A transfer hook stands in for the disk BIOS on both heads, but not for the initialise call
    // above.
    return hooks.transfer ? hooks.transfer(rq) : pc98::disk_bios(rq);
  };
  // Both heads land in scratch first: a read that fails after head 0 must
  // not leave half of a cylinder in the image.
  std::array<uint8_t, kIndexImageBytes> scratch;
  for (;;) {
    // Each pass starts again at head 0, so both halves come from the same attempt.
    const uint8_t s = read_index(transfer, unit, scratch);
    if (s == 0) break;
    // A fresh floppy answers 10h-1Fh until it settles.
    if (transient(s)) continue;
    if (not_ready(s) || write_protected(s)) {
      // A retry hook replaces the module's handler rather than adding to it.
      if (hooks.retry ? hooks.retry(unit, s) : ask_disk_retry(unit, s)) continue;
      return kReadGaveUp;
    }
    // Any other status is taken to mean that the disk is not in SK format, and nobody is asked.
    return kReadNotSk;
  }
  // Converted once, after both heads are in; on every failure the caller's image is untouched.
  to_ascii(scratch);
  std::memcpy(image.data(), scratch.data(), kIndexImageBytes);
  return kReadOk;
}

int ReadIndexCylinder(uint8_t unit, IndexImage image) {
  // Recorded before the read, so last_index_unit() names this unit even if the read fails.
  module().last_unit = unit;
  return ReadIndexCylinder(unit, image, IndexReadHooks{});
}

int ReadIndexCylinder(uint8_t unit) { return ReadIndexCylinder(unit, shared_index_image()); }

// Takes the ASCII image; returns 0 when written, 1 when the retry handler declines or none is set.
int WriteIndexCylinder(uint8_t unit, IndexImage image) {
  // The EBCDIC form lives in its own buffer, so the image stays readable
  // whatever happens to the writes.
  std::array<uint8_t, kIndexImageBytes> ebcdic;
  std::memcpy(ebcdic.data(), image.data(), kIndexImageBytes);
  to_ebcdic(ebcdic);
  int transient_left = kTransientRetries;
  for (;;) {
    const uint8_t s = write_index(unit, ebcdic);
    if (s == 0) return 0;
    // The allowance covers the whole call and is not refilled. If every answer is transient, the
    // first write and 1000 repeats pass before the handler is asked, and from then on it is asked
    // after each failure.
    if (transient(s) && transient_left-- > 0) continue;
    if (!ask_disk_retry(unit, s)) return 1;
  }
}

int WriteIndexCylinder(uint8_t unit) { return WriteIndexCylinder(unit, shared_index_image()); }

// --- Formatting and copying ---

int FormatSkDisk(uint8_t unit, const FormatProgress& progress) {
  std::array<uint8_t, 4 * kSectorsPerTrack> ids;
  for (int c = 0; c < kCylinders; ++c) {
    for (int h = 0; h < kHeads; ++h) {
      // Reported before the track is formatted: cylinder 5 head 1 is track 11.
      if (progress) progress(c * 2 + h);
      const bool fm = c == 0 && h == 0;
      for (int r = 1; r <= kSectorsPerTrack; ++r) {
        // Four bytes per sector: cylinder, head, sector, size code. Sector 3 of cylinder 5 head 1
        // is 05 01 03 01 at bytes 8-11.
        uint8_t* id = ids.data() + 4 * (r - 1);
        id[0] = static_cast<uint8_t>(c);
        id[1] = static_cast<uint8_t>(h);
        id[2] = static_cast<uint8_t>(r);
        id[3] = fm ? 0 : 1;
      }
      const uint8_t s = call(fm ? kFormatFm : kFormatMfm, unit, c, h, 0x40, fm ? 0 : 1, ids);
      if (s != 0) return s;
    }
  }
  return 0;
}

// Takes an image already in EBCDIC. Sectors 1-8 of head 0 are written as normal data, the rest of
// the cylinder as deleted data; this is where it differs from write_index.
int WriteLabelCylinder(uint8_t unit, ConstIndexImage ebcdic_image) {
  initialise(unit);
  return as_one(unit, [&] {
    uint8_t s = call_const(kWriteFm, unit, 0, 0, 1, 0, ebcdic_image.first(1024));
    if (s != 0) return s;
    s = call_const(kWriteDeletedFm, unit, 0, 0, 9, 0, ebcdic_image.subspan(1024, 2304));
    if (s != 0) return s;
    return call_const(kWriteDeletedMfm, unit, 0, 1, 1, 1, ebcdic_image.subspan(kFmTrackBytes));
  });
}

int TransferTrack(uint8_t unit, uint8_t command, int cylinder, int head, std::span<uint8_t> buffer) {
  const bool fm = cylinder == 0 && head == 0;
  const size_t count = static_cast<size_t>(track_bytes(cylinder, head));
  // A short buffer is refused before the disk is touched; a longer one is cut to the track's size.
  if (buffer.size() < count) return pc98::disk_status::kAbnormalEnd;
  // Callers pass the MFM form of a command; for cylinder 0 head 0 the flag is cleared, so 56h
  // becomes 16h.
  const uint8_t c = fm ? static_cast<uint8_t>(command & ~cmd::kMfmFlag) : command;
  return call(c, unit, cylinder, head, 1, fm ? 0 : 1, buffer.first(count));
}

// Stays in EBCDIC and reads straight into image, so a failure on head 1 leaves the new head 0 in
// it.
int ReadIndexRaw(uint8_t unit, IndexImage image) { return read_index(pc98::disk_bios, unit, image); }

int WriteIndexRaw(uint8_t unit, ConstIndexImage image) { return write_index(unit, image); }

// --- Single sectors ---

int read_data_sector(uint8_t unit, int linear, std::span<uint8_t, kMfmSectorBytes> data) {
  // Numbers within the first track's worth or past the last sector are turned down without a disk
  // call.
  if (linear <= kSectorsPerTrack || linear > kLinearMax) return pc98::disk_status::kNoData;
  const SectorAddress a = address_from_linear(linear);
  return call(kReadMfm, unit, a.cylinder, a.head, a.sector, 1, data);
}

int write_data_sector(uint8_t unit, int linear, std::span<const uint8_t, kMfmSectorBytes> data) {
  if (linear <= kSectorsPerTrack || linear > kLinearMax) return pc98::disk_status::kNoData;
  const SectorAddress a = address_from_linear(linear);
  return call_const(kWriteMfm, unit, a.cylinder, a.head, a.sector, 1, data);
}

// Writes whole sectors in a single call, so they must all lie on one track.
int write_data_sectors(uint8_t unit, int linear, std::span<const uint8_t> data) {
  const size_t count = data.size() / kMfmSectorBytes;
  if (linear <= kSectorsPerTrack || count == 0 || data.size() % kMfmSectorBytes != 0) return pc98::disk_status::kNoData;
  const SectorAddress a = address_from_linear(linear);
  // With 26 sectors to a track, a run from sector 20 may hold 7 (20 + 7 - 1 = 26); 8 would reach
  // 27 and is refused.
  if (linear + static_cast<int>(count) - 1 > kLinearMax || a.sector + static_cast<int>(count) - 1 > kSectorsPerTrack)
    return pc98::disk_status::kNoData;
  return call_const(kWriteMfm, unit, a.cylinder, a.head, a.sector, 1, data);
}

// Writes only the sector that holds the slot, converting a copy so that the image stays ASCII.
int write_slot_sector(uint8_t unit, ConstIndexImage image, int slot) {
  if (slot < 0 || slot >= kSlotCount) return pc98::disk_status::kNoData;
  if (slot < kHead0Slots) {
    std::array<uint8_t, kFmSectorBytes> sector;
    std::memcpy(sector.data(), image.data() + slot_offset(slot), sector.size());
    to_ebcdic(sector);
    // Slot 0 is sector 8 of head 0, and each further slot is one sector on.
    return call(kWriteFm, unit, 0, 0, 8 + slot, 0, sector);
  }
  // Slots 19 and 20 both give k = 1, slot 21 gives 2. Two labels share a sector, so the neighbour
  // is written from the image too and must be current there.
  const int k = (slot - 17) / 2;  // head 1 sector k holds records 25+2k and 26+2k
  std::array<uint8_t, kMfmSectorBytes> sector;
  std::memcpy(sector.data(), image.data() + kFmTrackBytes + (k - 1) * kMfmSectorBytes, sector.size());
  to_ebcdic(sector);
  return call(kWriteMfm, unit, 0, 1, k, 1, sector);
}

}  // namespace skfloppy
