// The consistency check of an SK volume's cylinder 0: every file label's
// sector addresses, extents and end of data, overlaps and duplicate names,
// the whole-disk label, the error map and the volume label.
#pragma once

#include <string>
#include <vector>

#include "skfloppy/volume.h"

namespace skdisk {

struct Finding {
  int slot = -1;         // -1: the volume as a whole
  bool problem = true;   // false: a remark that leaves the volume clean
  std::string text;      // host text (ASCII)
};

std::vector<Finding> check_volume(skfloppy::IndexImage image);

}  // namespace skdisk
