// The SK file list built from an arbitrary cylinder 0: every slot's state,
// name, extent and size, the free space, the next data sector, the lookup
// of every listed name and the slot a new file would take.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"
#include "skfloppy/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<uint8_t, skfloppy::kIndexImageBytes> image{};
  std::memcpy(image.data(), data, size < image.size() ? size : image.size());
  skfloppy::to_ascii(image);
  int files = 0;
  for (int s = 0; s < skfloppy::kSlotCount; ++s) {
    skfloppy::LabelSlot slot(image, s);
    if (slot.state() != skfloppy::SlotState::kFile) continue;
    ++files;
    const std::string name = slot.display_name();
    if (name.size() > 11) std::abort();
    if (slot.extent_bytes() < 0) std::abort();
    const int found = skfloppy::find_file(image, slot.name());
    if (found < 0 || found > s) std::abort();
    for (int a = 0; a < 4; ++a) (void)slot.attribute(a);
    (void)slot.update_count();
  }
  const int free_kb = skfloppy::free_kilobytes(image);
  if (free_kb < 0 || free_kb > 962) std::abort();
  const int next = skfloppy::next_free_linear(image);
  if (next < skfloppy::kDataFirstLinear || next > 99 * 52 + 52) std::abort();
  skfloppy::AddPlan plan;
  const auto name = *skfloppy::sk_name_from_display("NEWFILE-01");
  if (skfloppy::plan_add(image, name, true, &plan) == skfloppy::AddStatus::kOk) {
    if (plan.slot < 0 || plan.slot >= skfloppy::kSlotCount) std::abort();
    skfloppy::build_file_label(skfloppy::LabelSlot(image, plan.slot), name, 0, next, next,
                               pc98::CalendarTime{2026, 1, 2, 0, 0, 0, 0});
    if (skfloppy::find_file(image, name) < 0) std::abort();
  }
  (void)files;
  return 0;
}
