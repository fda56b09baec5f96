/*
 * Turns one file of a floppy image into the bytes of a download, either as text or as a hex dump
 * of its words. The image's digest is compared with the caller's before the index is read, and the
 * slot is looked up in that index, so each step relies on the one before it. Each failure returns
 * false with a reason in *error.
 */
#include "skdisk/serve/file_export.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "skdisk/extract.h"
#include "skdisk/image_volume.h"
#include "skfloppy/volume.h"

namespace skdisk::serve {

bool export_file(const std::string& image_path, const std::string& sha256, int slot, ExportForm form,
                 const CodeTable& table, std::string* bytes, std::string* error) {
  ImageVolume v;
  std::string digest;
  if (!v.load(image_path, error, std::nullopt, &digest)) return false;
  if (digest != sha256) {
    *error = "the image file has changed since it was catalogued";
    return false;
  }
  if (!v.read_index()) {
    *error = v.index_error();
    return false;
  }
  if (slot < 0 || slot >= skfloppy::kSlotCount) {
    *error = "no such slot";
    return false;
  }
  const skfloppy::SkName name = skfloppy::LabelSlot(v.index(), slot).name();
  if (form == ExportForm::kWords) {
    std::vector<uint8_t> data;
    if (!v.read_data(name, &data, error)) return false;
    // As cat --words: four hex digits a word, sixteen words a line.
    char word[8];
    // An odd last byte is left out. 34 bytes make 17 words, with a line end after the sixteenth (i
    // = 30) and after the last (i = 32).
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
      std::snprintf(word, sizeof word, "%02X%02X", data[i], data[i + 1]);
      *bytes += word;
      *bytes += (i / 2) % 16 == 15 || i + 3 >= data.size() ? "\n" : " ";
    }
    return true;
  }
  std::string text;
  if (!v.read_text(table, name, &text, error, slot)) return false;
  *bytes =
      output_bytes(text, form == ExportForm::kUtf8 ? std::optional<pc98::Utf8Style>(pc98::Utf8Style{}) : std::nullopt);
  return true;
}

}  // namespace skdisk::serve
