// A catalogued file's downloads, made from the image file the catalogue
// lists through the same readers as skdisk get and cat --words: the UTF-8
// text, the DOS Shift-JIS text and the SK words.
#pragma once

#include <cstdint>
#include <string>

#include "codetable/code_table.h"

namespace skdisk::serve {

enum class ExportForm { kUtf8, kDosText, kWords };

// The file in the given slot of the image at path, whose SHA-256 must
// still be the one catalogued.  False with the reason.
bool export_file(const std::string& image_path, const std::string& sha256, int slot, ExportForm form,
                 const CodeTable& table, std::string* bytes, std::string* error);

}  // namespace skdisk::serve
