// The host's drive map: PC98_DRIVES="A=/some/dir B=fd:/path/vol1.d88 C=fd:".
// A plain path is a DOS drive; "fd:PATH" an SK-capable 1 MB floppy drive
// holding that image; "fd:" alone an empty floppy drive.  Letters run
// contiguously from A:.  Unset: A: is the current directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc98 {

struct DriveMapEntry {
  enum class Kind { kDirectory, kFloppy };
  char letter = 'A';
  Kind kind = Kind::kDirectory;
  std::string host_path;  // directory, or image file ("" for an empty floppy drive)
  uint8_t da_ua = 0;      // DOS drives 80h, 81h... (hard-disk units); floppies 90h, 91h...
};

struct DriveMap {
  std::vector<DriveMapEntry> drives;  // index 0 = A:
  const DriveMapEntry* find(char letter) const;
  const DriveMapEntry* find_unit(uint8_t da_ua) const;
};

// Parse a PC98_DRIVES value.  On a malformed value answers nullopt and puts a
// one-line message naming the bad entry into *error.
std::optional<DriveMap> parse_drive_map(const std::string& text, std::string* error);

// The drive map of this process (parsed once from the environment at boot).
const DriveMap& drive_map();
void set_drive_map(DriveMap map);  // boot and tests

// Before boot: puts the image file at path into the first floppy drive of
// PC98_DRIVES that holds none, or into a new floppy drive after the last
// (the map unset is A: the current directory).  Answers the drive's letter,
// or 0 with *error set when path is no file or the map cannot take it.
char insert_image_before_boot(const std::string& path, std::string* error);

}  // namespace pc98
