/*
 * Edits the file labels and the volume label of a readable index image, in memory only. Files are
 * located through find_file, and each edit that can be refused makes its checks before it changes
 * the image, so a result other than kOk leaves the image untouched.
 */
#include "skfloppy/label_edit.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pc98/text/sjis.h"

namespace skfloppy {

std::string upcase_sjis(std::string_view text) {
  std::string out(text);
  pc98::sjis::upcase_ascii(out);
  return out;
}

LabelEdit delete_label(IndexImage image, const SkName& name) {
  const int found = find_file(image, name);
  if (found < 0) return LabelEdit::kNotFound;
  // Starting from zeros clears the slots behind the kept labels when the whole area is copied
  // back. With labels in slots 0, 2 and 5, deleting the one in slot 2 moves slot 5 to slot 1.
  std::array<uint8_t, kIndexScratchBytes> scratch{};
  int kept = 0;
  for (int s = 0; s < kSlotCount; ++s) {
    if (s == found || !LabelSlot(image, s).is_file()) continue;
    std::memcpy(scratch.data() + kept * kRecordBytes, image.data() + slot_offset(s), kRecordBytes);
    ++kept;
  }
  std::memcpy(image.data() + kFirstSlotOffset, scratch.data(), scratch.size());
  return LabelEdit::kOk;
}

LabelEdit rename_label(IndexImage image, const SkName& old_name, std::string_view new_display) {
  const auto name = sk_name_from_display(upcase_sjis(new_display));
  if (!name) return LabelEdit::kBadName;
  // The test is made on the stored form, so that two labels never end up
  // with the same name (renaming a file to its own name is refused too).
  if (find_file(image, *name) != -1) return LabelEdit::kNameExists;
  const int slot = find_file(image, old_name);
  if (slot < 0) return LabelEdit::kNotFound;
  LabelSlot(image, slot).set_name(*name);
  return LabelEdit::kOk;
}

LabelEdit edit_attributes(IndexImage image, const SkName& name, const LabelAttributes& edit) {
  const int slot = find_file(image, name);
  if (slot < 0) return LabelEdit::kNotFound;
  auto r = LabelSlot(image, slot).bytes();
  // An absent flag keeps its byte, while a flag of false stores the cleared mark. Count and date
  // characters are stored without a check.
  if (edit.update_count) {
    r[label::kCount] = static_cast<uint8_t>((*edit.update_count)[0]);
    r[label::kCount + 1] = static_cast<uint8_t>((*edit.update_count)[1]);
  }
  for (size_t i = 0; i < 4; ++i)
    if (edit.flags[i])
      r[label::kAttrK + i] = *edit.flags[i] ? static_cast<uint8_t>(kAttributeLetters[i]) : kAttributeCleared;
  if (edit.date)
    for (size_t i = 0; i < 6; ++i) r[label::kDate + i] = static_cast<uint8_t>((*edit.date)[i]);
  return LabelEdit::kOk;
}

LabelEdit set_volume_name(IndexImage image, std::string_view name) {
  // Upper-casing comes first because the name rules accept only A to Z and digits: abc1 is stored
  // as ABC1.
  const std::string upper = upcase_sjis(name);
  if (!is_valid_volume_name(upper)) return LabelEdit::kBadVolumeName;
  VolumeLabel(image).set_name(upper);
  return LabelEdit::kOk;
}

void set_data_type(IndexImage image, std::string_view type) {
  VolumeLabel(image).set_data_type(upcase_sjis(type.substr(0, std::min<size_t>(type.size(), 4))));
}

}  // namespace skfloppy
