#include "pc98/core/tool_machine.h"

#include <unistd.h>

#include <memory>

#include "pc98/disk/disk_bios.h"
#include "pc98/display/test_frontend.h"
#include "pc98/keyboard/keycodes.h"

namespace pc98 {

namespace {

// Nobody is there to answer: a wait for a key is answered with ESC, which
// gives up every dialog of the system; no key is ever waiting otherwise.
class ToolFrontend : public Frontend {
 public:
  void present() override {}
  std::optional<KeyCode> read_key(bool wait) override {
    if (wait) return key::kEsc;
    return std::nullopt;
  }
  uint8_t shift_state() override { return 0; }
  void bell() override {}
};

}  // namespace

Machine& boot_tool(DriveMap map) {
  set_drive_map(std::move(map));
  disk_forget_images();
  boot_for_test();  // the in-memory machine
  machine().set_frontend(std::make_unique<ToolFrontend>());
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
