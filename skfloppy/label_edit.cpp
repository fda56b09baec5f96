#include "skfloppy/label_edit.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pc98/text/sjis.h"

namespace skfloppy {

std::string UpcaseSjis(std::string_view text) {
  std::string out(text);
  pc98::sjis::upcase_ascii(out);
  return out;
}

LabelEdit DeleteLabel(IndexImage image, const SkName& name) {
  const int found = FindFile(image, name);
  if (found < 0) return LabelEdit::kNotFound;
  std::array<uint8_t, kIndexScratchBytes> scratch{};
  int kept = 0;
  for (int s = 0; s < kSlotCount; ++s) {
    if (s == found || !LabelSlot(image, s).is_file()) continue;
    std::memcpy(scratch.data() + kept * kRecordBytes, image.data() + SlotOffset(s), kRecordBytes);
    ++kept;
  }
  std::memcpy(image.data() + kFirstSlotOffset, scratch.data(), scratch.size());
  return LabelEdit::kOk;
}

LabelEdit RenameLabel(IndexImage image, const SkName& old_name, std::string_view new_display) {
  const auto name = SkNameFromDisplay(UpcaseSjis(new_display));
  if (!name) return LabelEdit::kBadName;
  // The test is made on the stored form, so that two labels never end up
  // with the same name (renaming a file to its own name is refused too).
  if (FindFile(image, *name) != -1) return LabelEdit::kNameExists;
  const int slot = FindFile(image, old_name);
  if (slot < 0) return LabelEdit::kNotFound;
  LabelSlot(image, slot).set_name(*name);
  return LabelEdit::kOk;
}

LabelEdit EditAttributes(IndexImage image, const SkName& name, const LabelAttributes& edit) {
  const int slot = FindFile(image, name);
  if (slot < 0) return LabelEdit::kNotFound;
  auto r = LabelSlot(image, slot).bytes();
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

LabelEdit SetVolumeName(IndexImage image, std::string_view name) {
  const std::string upper = UpcaseSjis(name);
  if (!IsValidVolumeName(upper)) return LabelEdit::kBadVolumeName;
  VolumeLabel(image).set_name(upper);
  return LabelEdit::kOk;
}

void SetDataType(IndexImage image, std::string_view type) {
  VolumeLabel(image).set_data_type(UpcaseSjis(type.substr(0, std::min<size_t>(type.size(), 4))));
}

}  // namespace skfloppy
