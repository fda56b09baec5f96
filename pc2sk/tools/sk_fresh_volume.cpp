// Formats the SK floppy in a drive of PC98_DRIVES and writes a fresh
// volume on it, for the demo and for scripted tests.
// Usage: sk_fresh_volume DRIVE [VOLUME-NAME [DATA-TYPE]]
#include <array>
#include <cctype>
#include <cstdio>

#include "pc98/core/machine.h"
#include "pc98/core/unattended.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"

// The exit status tells the failures apart: 2 for a wrong number of arguments, 1 for a refused
// drive or name or a failed disk step, 0 once the labels are written.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fputs("usage: sk_fresh_volume DRIVE [VOLUME-NAME [DATA-TYPE]]\n", stderr);
    return 2;
  }
  bool unattended = false;
  pc98::boot_unattended(argc, argv, &unattended);
  // Just the first character of DRIVE counts, so "b" and "B:" both name drive B.
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(argv[1][0])));
  if (!skfloppy::IsSkCapableDrive(letter)) {
    std::fprintf(stderr, "sk_fresh_volume: %c: is no SK floppy drive\n", letter);
    return 1;
  }
  const char* volume = argc > 2 ? argv[2] : "A";
  // The name is checked ahead of the format, so a bad one ends the run before the disk is
  // formatted.
  if (!skfloppy::is_valid_volume_name(volume)) {
    std::fprintf(stderr, "sk_fresh_volume: bad volume name %s\n", volume);
    return 1;
  }
  const uint8_t unit = skfloppy::DriveUnit(letter);
  if (int s = skfloppy::FormatSkDisk(unit, nullptr); s != 0) {
    std::fprintf(stderr, "sk_fresh_volume: format failed, status %02X\n", s);
    return 1;
  }
  std::array<uint8_t, skfloppy::kIndexImageBytes> image;
  skfloppy::fresh_volume(image, volume, argc > 3 ? argv[3] : "TEXT");
  // The conversion works on the image in place, so it belongs after the labels are built and
  // before they are written.
  skfloppy::to_ebcdic(image);
  if (int s = skfloppy::WriteLabelCylinder(unit, image); s != 0) {
    std::fprintf(stderr, "sk_fresh_volume: cylinder 0 not written, status %02X\n", s);
    return 1;
  }
  return 0;
}
