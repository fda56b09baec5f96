#include "skfloppy/writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "skfloppy/disk.h"

namespace skfloppy {

namespace {

constexpr int kTransientRetries = 1000;
constexpr size_t kSectorBytes = kMfmSectorBytes;

}  // namespace

AddStatus SkFileWriter::open(const SkName& name, bool overwrite) {
  open_ = false;
  pending_.clear();
  run_.clear();
  bytes_ = 0;
  status_ = 0;
  const AddStatus s = plan_add(image_, name, overwrite, &plan_);
  if (s != AddStatus::kOk) return s;
  name_ = normalised_name(name);
  next_linear_ = plan_.first_linear;
  open_ = true;
  return AddStatus::kOk;
}

AddStatus SkFileWriter::add_sector(std::span<const uint8_t> bytes) {
  if (next_linear_ > kDataLastLinear) {
    open_ = false;
    return AddStatus::kDiskFull;
  }
  if (run_.empty()) run_first_ = next_linear_;
  const size_t at = run_.size();
  run_.resize(at + kSectorBytes, 0);
  std::memcpy(run_.data() + at, bytes.data(), std::min(bytes.size(), kSectorBytes));
  const bool track_ends = address_from_linear(next_linear_).sector == kSectorsPerTrack;
  ++next_linear_;
  return track_ends ? write_run() : AddStatus::kOk;
}

AddStatus SkFileWriter::write_run() {
  if (run_.empty()) return AddStatus::kOk;
  int tries = kTransientRetries;
  for (;;) {
    const int s = write_data_sectors(unit_, run_first_, run_);
    if (s == 0) break;
    if (s >= 0x10 && s <= 0x1F && tries-- > 0) continue;
    status_ = static_cast<uint8_t>(s);
    open_ = false;
    run_.clear();
    return AddStatus::kTransferFailed;
  }
  run_.clear();
  return AddStatus::kOk;
}

AddStatus SkFileWriter::write(std::span<const uint8_t> data) {
  if (!open_) return AddStatus::kNotOpen;
  bytes_ += static_cast<int64_t>(data.size());
  // A sector begun by an earlier call is completed first; then whole sectors
  // go straight from data, and only the tail waits for the next call.
  if (!pending_.empty()) {
    const size_t take = std::min(data.size(), kSectorBytes - pending_.size());
    pending_.insert(pending_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
    data = data.subspan(take);
    if (pending_.size() < kSectorBytes) return AddStatus::kOk;
    const AddStatus s = add_sector(pending_);
    pending_.clear();
    if (s != AddStatus::kOk) return s;
  }
  while (data.size() >= kSectorBytes) {
    const AddStatus s = add_sector(data.first(kSectorBytes));
    if (s != AddStatus::kOk) return s;
    data = data.subspan(kSectorBytes);
  }
  pending_.assign(data.begin(), data.end());
  return AddStatus::kOk;
}

AddStatus SkFileWriter::close() { return close(pc98::calendar_read()); }

AddStatus SkFileWriter::close(const pc98::CalendarTime& date) {
  if (!open_) return AddStatus::kNotOpen;
  // The last sector is padded with zero bytes; an empty file still takes
  // one sector, so that its extent is a real one.
  if (!pending_.empty() || next_linear_ == plan_.first_linear) {
    const AddStatus s = add_sector(pending_);
    pending_.clear();
    if (s != AddStatus::kOk) return s;
  }
  if (const AddStatus s = write_run(); s != AddStatus::kOk) return s;
  open_ = false;
  const int count = plan_.replaces ? (plan_.previous_count + 1) % 100 : 0;
  // The label goes to the floppy from a copy; the caller's image changes
  // only when its sector was written.
  std::array<uint8_t, kIndexImageBytes> updated;
  std::memcpy(updated.data(), image_.data(), kIndexImageBytes);
  build_file_label(LabelSlot(updated, plan_.slot), name_, count, plan_.first_linear, next_linear_ - 1, date);
  int tries = kTransientRetries;
  for (;;) {
    const int s = write_slot_sector(unit_, updated, plan_.slot);
    if (s == 0) break;
    if (s >= 0x10 && s <= 0x1F && tries-- > 0) continue;
    status_ = static_cast<uint8_t>(s);
    return AddStatus::kTransferFailed;
  }
  std::memcpy(image_.data(), updated.data(), kIndexImageBytes);
  return AddStatus::kOk;
}

}  // namespace skfloppy
