/*
 * Runs skdisk inside the test process with its output caught in strings, and changes test images
 * without going through its command line. Both image helpers first boot the tool machine with the
 * image as its floppy, then read the index and turn it to ASCII in memory. One hands it to a
 * callback and writes it back in EBCDIC; the other gives it to the file writer.
 */
#include "tests/skdisk/test_support.h"

#include <array>
#include <sstream>

#include "pc98/core/bios.h"
#include "pc98/core/tool_machine.h"
#include "skdisk/skdisk.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/writer.h"

namespace skdisk_test {

namespace fs = std::filesystem;

RunResult sk(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = skdisk::run(args, out, err);
  return {code, out.str(), err.str()};
}

bool edit_index(const std::string& image, const std::function<void(skfloppy::IndexImage)>& edit) {
  pc98::boot_tool(pc98::floppy_drive_map({image}));
  std::array<uint8_t, skfloppy::kIndexImageBytes> index;
  if (skfloppy::ReadIndexRaw(0x90, index) != 0) return false;
  skfloppy::to_ascii(index);
  edit(index);
  skfloppy::to_ebcdic(index);
  return skfloppy::WriteIndexRaw(0x90, index) == 0;
}

bool add_raw(const std::string& image, const std::string& display_name, const std::vector<uint8_t>& data) {
  pc98::boot_tool(pc98::floppy_drive_map({image}));
  std::array<uint8_t, skfloppy::kIndexImageBytes> index;
  if (skfloppy::ReadIndexRaw(0x90, index) != 0) return false;
  skfloppy::to_ascii(index);
  const auto name = skfloppy::sk_name_from_display(display_name);
  if (!name) return false;
  skfloppy::SkFileWriter writer(0x90, index);
  if (writer.open(*name, true) != skfloppy::AddStatus::kOk) return false;
  if (writer.write(data) != skfloppy::AddStatus::kOk) return false;
  // The time is fixed, so what is written does not depend on the clock.
  return writer.close(pc98::CalendarTime{2026, 12, 22, 2, 12, 0, 0}) == skfloppy::AddStatus::kOk;
}

}  // namespace skdisk_test
