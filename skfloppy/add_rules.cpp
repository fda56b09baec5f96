/*
 * Chooses the index slot for a file to be added and fills in its label, all in memory. plan_add
 * looks for the name first and for a free slot only when the name is new. build_file_label then
 * writes the label text into the slot it is handed, as ASCII.
 */
#include <algorithm>
#include <cstring>

#include "skfloppy/writer.h"

// The slot and label rules of adding a file, apart from the transfers, so
// that they can be used (and fuzzed) without a disk.
namespace skfloppy {

namespace {

// LabelSlot wants a writable image, hence the cast; callers here must only read through the
// result.
LabelSlot slot_of(ConstIndexImage image, int s) {
  return LabelSlot(IndexImage(const_cast<uint8_t*>(image.data()), kIndexImageBytes), s);
}

// Keeps the last two decimal digits, so 105 is written as "05"; value must not be negative.
void put2(std::span<uint8_t> r, int at, int value) {
  r[at] = static_cast<uint8_t>('0' + value / 10 % 10);
  r[at + 1] = static_cast<uint8_t>('0' + value % 10);
}

}  // namespace

// The plan is filled in for every status, kNameExists and kIndexFull included; plan may be null.
AddStatus plan_add(ConstIndexImage image, const SkName& name, bool overwrite, AddPlan* plan) {
  AddPlan p;
  p.first_linear = next_free_linear(image);
  const int existing = find_file(image, name);
  if (existing >= 0) {
    p.slot = existing;
    p.replaces = true;
    p.previous_count = slot_of(image, existing).update_count();
    if (plan) *plan = p;
    return overwrite ? AddStatus::kOk : AddStatus::kNameExists;
  }
  // Slot 0 is reused when its label does not start with H or covers the whole disk; otherwise the
  // search starts at slot 1.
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

void build_file_label(LabelSlot slot, const SkName& name, int update_count, int first_linear, int last_linear,
                      const pc98::CalendarTime& date) {
  std::span<uint8_t> r = slot.bytes();
  // Must come first: it wipes the old label, and fields not set below stay blank.
  std::fill(r.begin(), r.end(), uint8_t{' '});
  slot.set_field(label::kId, "HDR1");
  slot.set_name(normalised_name(name));
  put2(r, label::kCount, update_count);
  if (update_count != 0) r[label::kAttrK] = 'K';
  r[label::kAttrS1] = 'S';
  const auto begin = cchss_from_linear(first_linear);
  const auto end = cchss_from_linear(last_linear);
  // End of data is the sector after the last one used, while the extent ends on the last one
  // itself.
  const auto eod = cchss_from_linear(last_linear + 1);
  std::memcpy(r.data() + label::kExtentBegin, begin.data(), 5);
  r[label::kExtentOne] = '1';
  std::memcpy(r.data() + label::kExtentEnd, end.data(), 5);
  r[label::kH] = 'H';
  // 7 March 1995 is stored as 950307.
  put2(r, label::kDate, date.year % 100);
  put2(r, label::kDate + 2, date.month);
  put2(r, label::kDate + 4, date.day);
  std::memcpy(r.data() + label::kEndOfData, eod.data(), 5);
}

}  // namespace skfloppy
