// Reads from a floppy image held in memory, answering as the disk BIOS
// does for a read command (status byte, buffer filled sector by sector).
// For tools that read many images at once, each in its own thread, without
// the drive map and the process-wide image cache of the disk BIOS.
#pragma once

#include <cstdint>

#include "pc98/disk_bios.h"
#include "pc98/disk_image.h"

namespace pc98 {

// request.command must be a read (06h, with or without the density and
// seek flags); anything else answers 80h.  request.da_ua is not looked at.
uint8_t read_image_sectors(const DiskImage& image, const DiskRequest& request);

}  // namespace pc98
