/*
 * Tries the named DOS file first, then a shared file of the same name, or the sample table when no
 * name is given. The first one found decides the result, and a failure on either path leaves the
 * table cleared.
 */
#include "codetable/configured_table.h"

#include "pc98/core/suite_files.h"
#include "pc98/dos/dos.h"

bool load_configured_table(CodeTable& table, const char* dir, std::string_view name, std::string* source,
                           SharedFileReader shared) {
  // A name with its drive is taken from there, as DOS would.
  const bool with_drive = name.size() >= 2 && name[1] == ':';
  std::string path = with_drive ? std::string(name) : std::string(dir) + std::string(name);
  uint8_t attributes = 0;
  const bool named = !name.empty();
  if (named && pc98::dos_get_attributes(path.c_str(), &attributes) == 0 && !(attributes & pc98::dos_attr::kDirectory)) {
    if (source) *source = path;
    return table.load(path.c_str());
  }
  if (with_drive) {
    table.clear();
    return false;
  }
  std::string_view shared_name = named ? name : std::string_view(kSampleTableName);
  // Set before the read, so that a message can name the file even when it is missing.
  if (source) *source = "share/" + std::string(shared_name);
  std::vector<uint8_t> bytes;
  if (!(shared ? shared : pc98::read_share_file)(shared_name, &bytes)) {
    table.clear();
    return false;
  }
  return table.load_image(bytes);
}
