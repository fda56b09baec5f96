// The consistency check of an SK volume's cylinder 0: every file label's
// sector addresses, extents and end of data, overlaps and duplicate names,
// the whole-disk label, the error map and the volume label; and of a whole
// image, the data sectors of every file besides.
#pragma once

#include <string>
#include <vector>

#include "skdisk/image_volume.h"
#include "skfloppy/volume.h"

namespace skdisk {

struct Finding {
  int slot = -1;        // -1: the volume as a whole
  bool problem = true;  // false: a remark that leaves the volume clean
  std::string text;     // host text (ASCII)
};

// A slot no label is in holds blanks (a fresh floppy) or zeros (after a
// deletion); false for anything else, a label destroyed or overwritten.
bool free_slot_is_blank(const skfloppy::LabelSlot& slot);

std::vector<Finding> check_volume(skfloppy::IndexImage image);
// check_volume, then each run of a file's data sectors that cannot be read.
std::vector<Finding> check_image(ImageVolume& volume);
// The findings as the members of a JSON object: "clean": true|false,
// "problems": [...], "notes": [...], each {"slot": N or null, "text": ...}.
std::string findings_json(const std::vector<Finding>& findings);

}  // namespace skdisk
