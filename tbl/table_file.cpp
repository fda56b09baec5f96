// Loading and saving table files.  A load goes into a scratch table first,
// so a short or missing file leaves the table being edited as it was; a
// save writes a file beside the target and replaces the target only when
// every byte was written and the file closed.
#include <cstring>
#include <memory>
#include <string>

#include "codetable/configured_table.h"
#include "pc98/dos/dos.h"
#include "tbl/table_editor.h"
#include "toolkit/line_edit.h"
#include "toolkit/strutil.h"

namespace {

// Offset just past the directory part of a DOS path.
size_t name_start(const char* path) {
  size_t start = 0;
  for (size_t i = 0; path[i]; ++i) {
    if (sjis_lead(static_cast<uint8_t>(path[i])) && path[i + 1]) {
      ++i;
      continue;
    }
    if (path[i] == '\\' || path[i] == ':') start = i + 1;
  }
  return start;
}

}  // namespace

std::array<char, kCodeTableNameSize> tbl_name_of(const char* path) {
  std::array<char, kCodeTableNameSize> name;
  name.fill(' ');
  const char* last = path + name_start(path);
  // Whole characters only; an 8.3 name with its point fills at most all 12.
  int n = sjis_fit(last, static_cast<int>(kCodeTableNameSize));
  std::memcpy(name.data(), last, static_cast<size_t>(n));
  return name;
}

namespace {
void take_table(const CodeTable& table) {
  TblState& s = tbl_state();
  auto bytes = table.bytes();
  std::memcpy(s.table.data(), bytes.data(), bytes.size());
  std::memcpy(s.name.data(), bytes.data() + kCodeTableNameOffset, kCodeTableNameSize);
  s.name[kCodeTableNameSize] = 0;
}
}  // namespace

int tbl_load_file(const char* path) {
  auto scratch = std::make_unique<CodeTable>();
  if (!scratch->load(path)) return 0;
  take_table(*scratch);
  return 1;
}

int tbl_load_configured(const char* dir, std::string_view name) {
  auto scratch = std::make_unique<CodeTable>();
  if (!load_configured_table(*scratch, dir, name)) return 0;
  take_table(*scratch);
  return 1;
}

int tbl_save_file(const char* path) {
  TblState& s = tbl_state();
  auto image = std::make_unique<std::array<uint8_t, kCodeTableSize>>(s.table);
  auto name = tbl_name_of(path);
  std::memcpy(image->data() + kCodeTableNameOffset, name.data(), name.size());

  // The old file is replaced only by a whole new one.
  if (!file_write_all(path, image->data(), image->size())) return 0;
  std::memcpy(s.table.data() + kCodeTableNameOffset, name.data(), name.size());
  std::memcpy(s.name.data(), name.data(), name.size());
  s.name[kCodeTableNameSize] = 0;
  return 1;
}
