// A machine for command-line tools that run without a screen: the drive map
// the tool builds itself, an in-memory machine state and no terminal.  A
// wait for a key is answered with ESC at once, so every dialog gives up
// instead of waiting for an answer.  Also the few host questions such a
// tool asks.
#pragma once

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"

namespace pc98 {

// Installs map as the drive map and starts (or restarts) the headless
// in-memory machine.  The disk images read so far are forgotten.
Machine& boot_tool(DriveMap map);

// A map of floppy drives only: one "fd:" entry per image, A: first, units
// 90h, 91h...
DriveMap floppy_drive_map(const std::vector<std::string>& images);

// Whether standard error is a terminal (for progress lines).
bool stderr_is_terminal();

}  // namespace pc98
