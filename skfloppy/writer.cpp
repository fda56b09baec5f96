#include "skfloppy/writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "skfloppy/disk.h"

namespace skfloppy {

namespace {

constexpr int kTransientRetries = 1000;

LabelSlot slot_of(ConstIndexImage image, int s) {
  return LabelSlot(IndexImage(const_cast<uint8_t*>(image.data()), kIndexImageBytes), s);
}

void put2(std::span<uint8_t> r, int at, int value) {
  r[at] = static_cast<uint8_t>('0' + value / 10 % 10);
  r[at + 1] = static_cast<uint8_t>('0' + value % 10);
}

}  // namespace

AddStatus PlanAdd(ConstIndexImage image, const SkName& name, bool overwrite, AddPlan* plan) {
  AddPlan p;
  p.first_linear = NextFreeLinear(image);
  const int existing = FindFile(image, name);
  if (existing >= 0) {
    p.slot = existing;
    p.replaces = true;
    p.previous_count = slot_of(image, existing).update_count();
    if (plan) *plan = p;
    return overwrite ? AddStatus::kOk : AddStatus::kNameExists;
  }
  const LabelSlot first = slot_of(image, 0);
  if (!first.starts_with_h() || first.is_whole_disk()) {
    p.slot = 0;
  } else {
    for (int s = 1; s < kSlotCount; ++s) {
      if (!slot_of(image, s).is_file()) {
        p.slot = s;
        break;
      }
    }
  }
  if (plan) *plan = p;
  return p.slot < 0 ? AddStatus::kIndexFull : AddStatus::kOk;
}

void BuildFileLabel(LabelSlot slot, const SkName& name, int update_count, int first_linear,
                    int last_linear, const pc98::CalendarTime& date) {
  std::span<uint8_t> r = slot.bytes();
  std::fill(r.begin(), r.end(), uint8_t{' '});
  slot.set_field(label::kId, "HDR1");
  slot.set_name(NormalisedName(name));
  put2(r, label::kCount, update_count);
  if (update_count != 0) r[label::kAttrK] = 'K';
  r[label::kAttrS1] = 'S';
  const auto begin = CchssFromLinear(first_linear);
  const auto end = CchssFromLinear(last_linear);
  const auto eod = CchssFromLinear(last_linear + 1);
  std::memcpy(r.data() + label::kExtentBegin, begin.data(), 5);
  r[label::kExtentOne] = '1';
  std::memcpy(r.data() + label::kExtentEnd, end.data(), 5);
  r[label::kH] = 'H';
  put2(r, label::kDate, date.year % 100);
  put2(r, label::kDate + 2, date.month);
  put2(r, label::kDate + 4, date.day);
  std::memcpy(r.data() + label::kEndOfData, eod.data(), 5);
}

AddStatus SkFileWriter::open(const SkName& name, bool overwrite) {
  open_ = false;
  pending_.clear();
  bytes_ = 0;
  status_ = 0;
  const AddStatus s = PlanAdd(image_, name, overwrite, &plan_);
  if (s != AddStatus::kOk) return s;
  name_ = NormalisedName(name);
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
    const int s = WriteDataSector(unit_, next_linear_, sector);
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
  BuildFileLabel(LabelSlot(updated, plan_.slot), name_, count, plan_.first_linear,
                 next_linear_ - 1, date);
  int tries = kTransientRetries;
  for (;;) {
    const int s = WriteSlotSector(unit_, updated, plan_.slot);
    if (s == 0) break;
    if (s >= 0x10 && s <= 0x1F && tries-- > 0) continue;
    status_ = static_cast<uint8_t>(s);
    return AddStatus::kTransferFailed;
  }
  std::memcpy(image_.data(), updated.data(), kIndexImageBytes);
  return AddStatus::kOk;
}

}  // namespace skfloppy
