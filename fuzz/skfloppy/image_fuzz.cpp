// One image parser on arbitrary bytes: a parse either fails with a message
// or gives an image (its broken tracks among its faults) that serialises
// and parses again to the same sectors.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "pc98/disk/disk_image.h"

namespace {
#if defined(FUZZ_FORMAT_d88)
constexpr pc98::ImageFormat kFormat = pc98::ImageFormat::kD88;
#elif defined(FUZZ_FORMAT_imd)
constexpr pc98::ImageFormat kFormat = pc98::ImageFormat::kImd;
#else
constexpr pc98::ImageFormat kFormat = pc98::ImageFormat::kRaw;
#endif
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto image = pc98::parse_image(kFormat, std::span<const uint8_t>(data, size), &error);
  if (!image) {
    if (error.empty()) std::abort();
    return 0;
  }
  // What a broken track says, and why each sector of an SK floppy does or
  // does not read.
  for (const pc98::ContainerFault& f : image->faults)
    if (pc98::container_fault_text(f, kFormat).empty()) std::abort();
  for (int t = 0; t < pc98::kD88TrackEntries; ++t)
    for (int r = 1; r <= 26; ++r) (void)pc98::sector_fault(*image, t / 2, t % 2, r);
  auto bytes = pc98::serialise_image(*image, &error);
  if (!bytes) return 0;  // a layout the container cannot hold
  auto again = pc98::parse_image(kFormat, *bytes, &error);
  if (!again) std::abort();
  for (size_t t = 0; t < image->tracks.size() && t < again->tracks.size(); ++t) {
    const auto& a = image->tracks[t].sectors;
    const auto& b = again->tracks[t].sectors;
    // D88 keeps at most 164 tracks; sectors of longer tracks stay equal.
    if (a.size() != b.size() && t < pc98::kD88TrackEntries) std::abort();
    for (size_t k = 0; k < a.size() && k < b.size(); ++k)
      if (a[k].data != b[k].data || a[k].r != b[k].r) std::abort();
  }
  return 0;
}
