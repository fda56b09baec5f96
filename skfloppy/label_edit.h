// The label edits of the SK list, on a readable index cylinder image and
// without a screen: delete (the labels compacted), rename (refused when the
// stored form of the new name is on the floppy), update count, attributes
// and date, volume name and data type.  The caller writes cylinder 0 back
// whole and shows its own messages.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "skfloppy/volume.h"

namespace skfloppy {

enum class LabelEdit {
  kOk,
  kNotFound,    // no "HD" slot holds the name
  kBadName,     // the new name has no ten-byte form
  kNameExists,  // the stored form of the new name is on the floppy
  kBadVolumeName,
};

// The slot list compacted without the file's label: the remaining "HD"
// labels (the whole-disk label included) from slot 0 in their old order,
// every other slot 128 zero bytes.
LabelEdit delete_label(IndexImage image, const SkName& name);
// Single-byte letters of the new name are upper-cased first.
LabelEdit rename_label(IndexImage image, const SkName& old_name, std::string_view new_display);

// What an attribute edit stores: each part left out keeps its bytes.
struct LabelAttributes {
  std::optional<std::array<char, 2>> update_count;  // two characters as given
  std::array<std::optional<bool>, 4> flags;         // 校印小フ: the letter or "･"
  std::optional<std::array<char, 6>> date;          // YYMMDD as given
};
LabelEdit edit_attributes(IndexImage image, const SkName& name, const LabelAttributes& edit);

// Upper-cased, then the volume name rules; the six bytes blank-padded.
LabelEdit set_volume_name(IndexImage image, std::string_view name);
// Upper-cased and stored in four blank-padded bytes (any text is taken).
void set_data_type(IndexImage image, std::string_view type);

// Single-byte letters upper-cased, Shift-JIS pairs left alone.
std::string upcase_sjis(std::string_view text);

}  // namespace skfloppy
