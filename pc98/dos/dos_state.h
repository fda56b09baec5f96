// What DOS keeps in the shared machine state: the drive table, the default
// drive and a current directory per drive, shared with child programs.
#pragma once

#include <array>
#include <cstdint>

namespace pc98 {

inline constexpr int kDriveLetters = 26;
inline constexpr int kDosPathMax = 68;  // directory below the root, NUL-ended

struct DosState {
  std::array<uint8_t, kDriveLetters> daua;                               // 0060h:006Ch, 0 ends the table
  uint8_t default_drive;                                                 // 0 = A:
  uint8_t initialised;                                                   // drive table filled from PC98_DRIVES
  std::array<std::array<char, kDosPathMax>, kDriveLetters> current_dir;  // Shift-JIS, no leading '\'
};

}  // namespace pc98
