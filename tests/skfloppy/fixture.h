// Test floppies: a drive map over a scratch directory with SK floppy drives
// holding image files there, and SK volumes made by the library itself
// (format, fresh label cylinder, files added by the writer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "skfloppy/volume.h"
#include "tests/support/files.h"

namespace skfixture {

// A: the scratch directory, then one floppy drive per image path (B: 90h,
// C: 91h, ...); "" is an empty drive.  Boots the test machine.
void boot_with_floppies(const test::TempDir& dir, const std::vector<std::string>& images);

inline constexpr uint8_t kUnitB = 0x90;
inline constexpr uint8_t kUnitC = 0x91;

// Physical format and fresh label cylinder on unit; 0 or the failed status.
int make_sk_volume(uint8_t unit, const std::string& volume_name = "VOL001");
// Adds a file through the writer; true on success.
bool add_file(uint8_t unit, const std::string& display_name, const std::vector<uint8_t>& data);

// Listing of the files of cylinder 0 as text lines: name, extent, end of
// data, count; the same volume lists the same from every container.
std::vector<std::string> list_files(skfloppy::ConstIndexImage image);

}  // namespace skfixture
