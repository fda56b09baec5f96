// Reads from a floppy image, held in memory or straight from its file,
// answering as the disk BIOS does for a read command (status byte, buffer
// filled sector by sector).
// For tools that read many images at once, each in its own thread, without
// the drive map and the process-wide image cache of the disk BIOS.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pc98/disk/disk_bios.h"
#include "pc98/disk/disk_image.h"

namespace pc98 {

// request.command must be a read (06h, with or without the density and
// seek flags); anything else answers 80h.  request.da_ua is not looked at.
uint8_t read_image_sectors(const DiskImage& image, const DiskRequest& request);

// Answers a read, initialise or sense straight from a raw or D88 image
// file: only the asked track is read (and for D88 the header), so that a
// program reading a few sectors does not pay for the whole image.  nullopt
// when the answer needs the whole image loaded: an IMD file, a missing or
// empty file, a content whose container the first bytes do not tell, or a
// frame the whole parse would refuse (its message comes from there).
// The container is format when given, else told by the file's first bytes.
// open_fd, when not -1, is the file already open (under its lock) and read
// in place of opening path again.
std::optional<uint8_t> read_sectors_from_file(const std::string& path, const DiskRequest& request,
                                              std::optional<ImageFormat> format = std::nullopt, int open_fd = -1);

// Cylinder 0 of an image file (both heads), every other track left
// unformatted, read without the rest of the file: for a reader of the
// labels alone.  The container is format when given, else told by the
// content.  nullopt when it cannot be read that way - a missing or empty
// file, a frame the first bytes do not tell, tracks not where they usually
// lie (the first 16 KB), a malformed record - and the whole file is to be
// loaded instead (its messages come from there).  Journals are not looked at: the caller loads the whole
// image when a landing is pending.
std::optional<DiskImage> read_first_cylinder(const std::string& path, std::optional<ImageFormat> format);

}  // namespace pc98
