/*
 * Serves the bytes of one named file from a floppy in sector order. Opening fills the index image,
 * finds the name in it and turns the label's extent into a first and last linear sector in fcb_.
 * nextByte() and read() then drain fcb_'s 256-byte buffer, which read_sector() refills from
 * cache_, the tail of one track. open_in_index_read() relies on an index read earlier by open() or
 * checkDrive(). Data reads go through transfer(), which is also the hook given to the index
 * reader.
 */
#include "sktext/sk_file_reader.h"

#include <algorithm>
#include <optional>

#include "pc98/core/bios.h"
#include "skfloppy/disk.h"
#include "skfloppy/volume.h"

namespace {

constexpr uint8_t kReadMfm = pc98::disk_cmd::kReadData | pc98::disk_cmd::kSeekFlag | pc98::disk_cmd::kMfmFlag;

bool retried_silently(uint8_t status) { return status >= 0x10 && status <= 0x1F; }

// An empty result means the status is not a drive condition; callers then ask with kNotSkFloppy,
// and read_sector() takes it as a reason to try a shorter read.
std::optional<SkReadMessage> message_of(uint8_t status) {
  if (status >= 0x60 && status <= 0x6F) return SkReadMessage::kNoFloppy;
  if (status >= 0x70 && status <= 0x7F) return SkReadMessage::kWriteProtected;
  return std::nullopt;
}

}  // namespace

SkFileReader::SkFileReader(DiskCall disk, RetryDialog dialog) : disk_(std::move(disk)), dialog_(std::move(dialog)) {}

uint8_t SkFileReader::transfer(const pc98::DiskRequest& request) {
  if (selects_page_) pc98::port_out(0xA6, 1);
  ++disk_calls_;
  return disk_(request);
}

uint8_t SkFileReader::call(uint8_t command, uint8_t daua, int cylinder, int head, int sector, int length_code,
                           std::span<uint8_t> buffer) {
  return transfer(pc98::disk_request(command, daua, cylinder, head, sector, length_code, buffer));
}

int SkFileReader::read_index_cylinder(uint8_t daua) {
  skfloppy::IndexReadHooks hooks;
  hooks.transfer = [this](const pc98::DiskRequest& request) { return transfer(request); };
  hooks.retry = [this](uint8_t unit, uint8_t status) {
    return dialog_(message_of(status).value_or(SkReadMessage::kNotSkFloppy), unit);
  };
  // The converter reads without initialising the unit first.
  hooks.initialise = false;
  return skfloppy::ReadIndexCylinder(daua, index_, hooks);
}

int SkFileReader::checkDrive(uint8_t daua) { return read_index_cylinder(daua); }

// The old file's state is cleared before the index is read, so a failed read leaves no file open
// and nextByte() answers -1.
int SkFileReader::open(uint8_t daua, std::span<const char, 10> name10) {
  if (decoder_) decoder_->reset();
  cache_.valid = false;
  fcb_ = FileControl{};
  if (read_index_cylinder(daua) != skfloppy::kReadOk) return -1;
  return open_in_index_read(daua, name10);
}

int SkFileReader::open_in_index_read(uint8_t daua, std::span<const char, 10> name10) {
  if (decoder_) decoder_->reset();
  cache_.valid = false;
  fcb_ = FileControl{};

  std::array<char, 10> name{};
  std::copy(name10.begin(), name10.end(), name.begin());
  // "README  " with "C " becomes "README  " with " C"; a wholly blank extension stays blank.
  if (name[9] == ' ') {  // a one-character extension is right-aligned
    name[9] = name[8];
    name[8] = ' ';
  }
  std::optional<skfloppy::LabelSlot> label;
  for (int s = 0; s < skfloppy::kSlotCount && !label; ++s) {
    const skfloppy::LabelSlot slot(index_, s);
    if (slot.starts_with_h() && slot.name() == name) label = slot;
  }
  // The hook's answer is not used here: either way the open fails and fcb_ stays closed.
  if (!label) {
    dialog_(SkReadMessage::kFileNotFound, daua);
    return -1;
  }

  fcb_.name = name;
  fcb_.slot = label->index();
  fcb_.daua = daua;
  fcb_.open = true;
  fcb_.buffer_empty = true;
  fcb_.update_count = label->update_count();
  const auto begin = label->extent_begin();
  // The end is exclusive: a label from 100 to 103 gives sectors 100 to 102.
  const auto end = label->end_of_data();
  // Fields that are no sector address give a file without data.
  if (begin && end && *end > *begin) {
    fcb_.first_sector = *begin;
    fcb_.end_of_data = *end;
    // Nothing lies past the last sector of the disk.
    fcb_.last_sector = std::min(*end - 1, skfloppy::kLinearMax);
    // A beginning past the clamped last sector still counts as no data.
    fcb_.no_data = fcb_.first_sector > fcb_.last_sector;
  }
  fcb_.current_sector = fcb_.first_sector;
  return 0;
}

bool SkFileReader::read_sector(int linear) {
  skfloppy::SectorAddress a = skfloppy::address_from_linear(linear);
  if (!(cache_.valid && cache_.daua == fcb_.daua && cache_.cylinder == a.cylinder && cache_.head == a.head &&
        a.sector >= cache_.first_sector && a.sector < cache_.first_sector + cache_.sectors)) {
    // The transfer overwrites the cached bytes, so the old entry must not survive a read that
    // fails.
    cache_.valid = false;
    // Sectors on a track run from 1 to 26: from sector 5 the rest is 22 sectors, 5632 bytes.
    const auto rest = std::span<uint8_t>(cache_.bytes).first(static_cast<size_t>(27 - a.sector) * 256);
    std::span<uint8_t> part;
    for (;;) {
      // Each repeat after the dialog starts again with the whole rest of the track.
      part = rest;
      uint8_t status = call(kReadMfm, fcb_.daua, a.cylinder, a.head, a.sector, 1, part);
      // A medium error somewhere in the rest of the track: the wanted
      // sector alone, so that a bad sector after it (of another file,
      // perhaps) does not end this one.
      if (status != 0 && !retried_silently(status) && !message_of(status) && part.size() > 256) {
        part = rest.first(256);
        status = call(kReadMfm, fcb_.daua, a.cylinder, a.head, a.sector, 1, part);
      }
      if (status == 0 || retried_silently(status)) break;
      SkReadMessage message = message_of(status).value_or(SkReadMessage::kNotSkFloppy);
      if (!dialog_(message, fcb_.daua)) {
        fcb_.failed_sector = linear;
        fcb_.failed_status = status;
        return false;
      }
    }
    cache_.daua = fcb_.daua;
    cache_.cylinder = a.cylinder;
    cache_.head = a.head;
    cache_.first_sector = a.sector;
    // After the single-sector fallback this is 1, so the next sector misses the cache and is read
    // anew.
    cache_.sectors = static_cast<int>(part.size() / 256);
    cache_.valid = true;
  }
  size_t at = static_cast<size_t>(a.sector - cache_.first_sector) * 256;
  std::copy_n(cache_.bytes.begin() + static_cast<std::ptrdiff_t>(at), 256, fcb_.buffer.begin());
  return true;
}

// Buffered bytes are served before the flags are tested, because last_read is set as soon as the
// last sector is loaded, with its bytes still to be handed out.
int SkFileReader::nextByte() {
  if (fcb_.read_pos < fcb_.read_end) return fcb_.buffer[static_cast<size_t>(fcb_.read_pos++)];
  if (!fcb_.open || fcb_.last_read || fcb_.error || fcb_.no_data) return -1;
  if (!read_sector(fcb_.current_sector)) {
    fcb_.error = true;
    fcb_.read_pos = fcb_.read_end = 0;
    return -1;
  }
  fcb_.buffer_empty = false;
  if (fcb_.current_sector == fcb_.last_sector)
    fcb_.last_read = true;
  else
    ++fcb_.current_sector;
  fcb_.read_pos = 1;
  fcb_.read_end = 256;
  return fcb_.buffer[0];
}

// nextByte() loads a sector when needed and the rest is copied from the buffer, so asking for 1000
// bytes at a sector start returns 256. With n above 0, a result of 0 means the end or a failed
// read; read_failed() tells which.
size_t SkFileReader::read(uint8_t* out, size_t n) {
  if (n == 0) return 0;
  int first = nextByte();
  if (first < 0) return 0;
  out[0] = static_cast<uint8_t>(first);
  size_t more = std::min(n - 1, static_cast<size_t>(fcb_.read_end - fcb_.read_pos));
  std::copy_n(fcb_.buffer.begin() + fcb_.read_pos, more, out + 1);
  fcb_.read_pos += static_cast<int>(more);
  return more + 1;
}

// fcb_ is not cleared, so the slot and failure details stay readable until the next open. A second
// close returns -1.
int SkFileReader::close() {
  cache_.valid = false;
  if (!fcb_.open) return -1;
  fcb_.open = false;
  fcb_.read_pos = fcb_.read_end = 0;
  return 0;
}
