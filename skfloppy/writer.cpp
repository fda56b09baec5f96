#include "skfloppy/writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "skfloppy/disk.h"

namespace skfloppy {

namespace {

constexpr int kTransientRetries = 1000;

}  // namespace

AddStatus SkFileWriter::open(const SkName& name, bool overwrite) {
  open_ = false;
  pending_.clear();
  bytes_ = 0;
  status_ = 0;
  const AddStatus s = plan_add(image_, name, overwrite, &plan_);
  if (s != AddStatus::kOk) return s;
  name_ = normalised_name(name);
  next_linear_ = plan_.first_linear;
  open_ = true;
  return AddStatus::kOk;
}

AddStatus SkFileWriter::flush_sector() {
  if (next_linear_ > kDataLastLinear) {
    open_ = false;
    return AddStatus::kDiskFull;
  }
  std::array<uint8_t, kMfmSectorBytes> sector{};
  const size_t n = std::min(pending_.size(), sector.size());
  std::memcpy(sector.data(), pending_.data(), n);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  int tries = kTransientRetries;
  for (;;) {
    const int s = write_data_sector(unit_, next_linear_, sector);
    if (s == 0) break;
    if (s >= 0x10 && s <= 0x1F && tries-- > 0) continue;
    status_ = static_cast<uint8_t>(s);
    open_ = false;
    return AddStatus::kTransferFailed;
  }
  ++next_linear_;
  return AddStatus::kOk;
}

AddStatus SkFileWriter::write(std::span<const uint8_t> data) {
  if (!open_) return AddStatus::kNotOpen;
  pending_.insert(pending_.end(), data.begin(), data.end());
  bytes_ += static_cast<int64_t>(data.size());
  while (pending_.size() >= kMfmSectorBytes) {
    const AddStatus s = flush_sector();
    if (s != AddStatus::kOk) return s;
  }
  return AddStatus::kOk;
}

AddStatus SkFileWriter::close() { return close(pc98::calendar_read()); }

AddStatus SkFileWriter::close(const pc98::CalendarTime& date) {
  if (!open_) return AddStatus::kNotOpen;
  // The last sector is padded with zero bytes; an empty file still takes
  // one sector, so that its extent is a real one.
  if (!pending_.empty() || next_linear_ == plan_.first_linear) {
    const AddStatus s = flush_sector();
    if (s != AddStatus::kOk) return s;
  }
  open_ = false;
  const int count = plan_.replaces ? (plan_.previous_count + 1) % 100 : 0;
  // The label goes to the floppy from a copy; the caller's image changes
  // only when its sector was written.
  std::array<uint8_t, kIndexImageBytes> updated;
  std::memcpy(updated.data(), image_.data(), kIndexImageBytes);
  build_file_label(LabelSlot(updated, plan_.slot), name_, count, plan_.first_linear,
                 next_linear_ - 1, date);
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
