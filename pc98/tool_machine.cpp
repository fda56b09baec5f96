#include "pc98/tool_machine.h"

#include <unistd.h>

#include "pc98/disk_bios.h"
#include "pc98/test_frontend.h"

namespace pc98 {

Machine& boot_tool(DriveMap map) {
  set_drive_map(std::move(map));
  disk_forget_images();
  // The in-memory machine with its queue frontend: the queue stays empty,
  // so a key read throws instead of waiting.
  boot_for_test();
  return machine();
}

DriveMap floppy_drive_map(const std::vector<std::string>& images) {
  DriveMap map;
  for (size_t i = 0; i < images.size(); ++i) {
    DriveMapEntry e;
    e.letter = static_cast<char>('A' + i);
    e.kind = DriveMapEntry::Kind::kFloppy;
    e.host_path = images[i];
    e.da_ua = static_cast<uint8_t>(0x90 + i);
    map.drives.push_back(e);
  }
  return map;
}

bool stderr_is_terminal() { return ::isatty(2) == 1; }

}  // namespace pc98
