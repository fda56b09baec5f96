/*
 * Builds and inspects floppies for tests by driving the library's own format, label and writer
 * code. Booting comes first, since it gives the drives the unit numbers that the other helpers
 * address; then a volume is formatted and files are added, one per call. Each add reads the index
 * from the floppy again, so the calls share no state but the image itself.
 */
#include "tests/skfloppy/fixture.h"

#include <array>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/display/test_frontend.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/writer.h"

namespace skfixture {

void boot_with_floppies(const test::TempDir& dir, const std::vector<std::string>& images) {
  pc98::DriveMap map;
  map.drives.push_back({'A', pc98::DriveMapEntry::Kind::kDirectory, dir.path(), 0x80});
  uint8_t unit = 0x90;
  char letter = 'B';
  for (const std::string& image : images)
    map.drives.push_back({letter++, pc98::DriveMapEntry::Kind::kFloppy, image, unit++});
  pc98::set_drive_map(std::move(map));
  // Tests may boot more than once, so images held for the previous drive map are dropped before
  // the machine starts on the new one.
  pc98::disk_forget_images();
  pc98::boot_for_test();
}

int make_sk_volume(uint8_t unit, const std::string& volume_name) {
  const int s = skfloppy::FormatSkDisk(unit, nullptr);
  if (s != 0) return s;
  std::array<uint8_t, skfloppy::kIndexImageBytes> image;
  skfloppy::fresh_volume(image, volume_name);
  // The label cylinder is built in ASCII and must be converted before it is written; add_file
  // converts back after its raw read.
  skfloppy::to_ebcdic(image);
  return skfloppy::WriteLabelCylinder(unit, image);
}

bool add_file(uint8_t unit, const std::string& display_name, const std::vector<uint8_t>& data) {
  std::array<uint8_t, skfloppy::kIndexImageBytes> image;
  if (skfloppy::ReadIndexRaw(unit, image) != 0) return false;
  skfloppy::to_ascii(image);
  const auto name = skfloppy::sk_name_from_display(display_name);
  if (!name) return false;
  skfloppy::SkFileWriter writer(unit, image);
  if (writer.open(*name, true) != skfloppy::AddStatus::kOk) return false;
  if (writer.write(data) != skfloppy::AddStatus::kOk) return false;
  pc98::CalendarTime date{2026, 12, 22, 2, 12, 0, 0};
  return writer.close(date) == skfloppy::AddStatus::kOk;
}

std::vector<std::string> list_files(skfloppy::ConstIndexImage image) {
  std::vector<std::string> lines;
  for (int s = 0; s < skfloppy::kSlotCount; ++s) {
    // LabelSlot wants a mutable view. Only its reading methods are called here, so the caller's
    // bytes stay unchanged.
    skfloppy::LabelSlot slot(skfloppy::IndexImage(const_cast<uint8_t*>(image.data()), skfloppy::kIndexImageBytes), s);
    if (slot.state() != skfloppy::SlotState::kFile) continue;
    lines.push_back(slot.display_name() + " " + std::string(slot.field(28, 11)) + " " + std::string(slot.field(74, 5)) +
                    " " + std::to_string(slot.update_count()));
  }
  return lines;
}

}  // namespace skfixture
