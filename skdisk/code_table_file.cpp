#include "skdisk/code_table_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codetable/configured_table.h"
#include "codetable/sample_table.h"
#include "pc98/core/drive_map.h"
#include "pc98/core/host_file.h"
#include "pc98/core/tool_machine.h"
#include "pc98/dos/dos.h"
#include "toolkit/env.h"

namespace skdisk {

namespace {

bool read_whole(const std::string& path, std::vector<uint8_t>* out) {
  std::string whole;
  if (!pc98::read_host_file(path, &whole)) return false;
  out->assign(whole.begin(), whole.end());
  return true;
}

// The drives of PC98_DRIVES; A: the current directory when it is unset or
// cannot be read.
pc98::DriveMap host_drives() {
  if (const char* text = std::getenv("PC98_DRIVES"); text && *text) {
    std::string error;
    if (auto map = pc98::parse_drive_map(text, &error)) return *map;
  }
  pc98::DriveMap map;
  pc98::DriveMapEntry a;
  a.letter = 'A';
  a.kind = pc98::DriveMapEntry::Kind::kDirectory;
  a.host_path = ".";
  a.da_ua = 0x80;
  map.drives.push_back(a);
  return map;
}

// The host path of a DOS path for a message; the DOS path itself when it
// has none.
std::string shown_path(const std::string& dos_path) {
  std::string host;
  return pc98::dos_host_path(dos_path.c_str(), true, &host) == pc98::dos_err::kOk ? host : dos_path;
}

bool on_directory_drive(const std::string& dos_path) {
  const char letter = dos_path.size() >= 2 && dos_path[1] == ':'
                          ? static_cast<char>(dos_path[0] & ~0x20)
                          : static_cast<char>('A' + pc98::dos_get_default_drive());
  const pc98::DriveMapEntry* e = pc98::drive_map().find(letter);
  return e && e->kind == pc98::DriveMapEntry::Kind::kDirectory;
}

// The table TX.ENV names, through the DOS drives: the file in the
// installation directory, else the installed sample of that name.  *named
// stays false when there is no TX.ENV or it names no table.  A tool that
// only reads makes no TX.ENV.
bool load_named_table(CodeTable& table, bool* named, std::string* error) {
  *named = false;
  const int loaded = env_load_existing();
  if (loaded < 0) {
    *error = "cannot read " + shown_path(env_file_name());
    return false;
  }
  if (loaded == 0) return true;
  const auto& field = env_record().code_table_file;
  std::string name(field.data(), strnlen(field.data(), field.size()));
  name.resize(std::min(name.size(), name.find(' ')));
  if (name.empty()) return true;
  *named = true;
  const std::string dos_path = name.size() >= 2 && name[1] == ':' ? name : env_dir() + name;
  if (!on_directory_drive(dos_path)) {
    *error = "the code table " + name + " named in TX.ENV is on no directory drive";
    return false;
  }
  if (load_configured_table(table, env_dir(), name)) return true;
  *error = "cannot load the code table " + shown_path(dos_path) + " (named in " + shown_path(env_file_name()) + ")";
  return false;
}

}  // namespace

bool load_code_table(const std::optional<std::string>& host_path, CodeTable& table, std::string* error) {
  if (host_path) {
    std::vector<uint8_t> bytes;
    if (!read_whole(*host_path, &bytes) || !table.load_image(bytes)) {
      *error = "cannot load the code table " + *host_path;
      return false;
    }
    return true;
  }
  // The DOS drives only while TX.ENV and its table are read; the machine
  // is left with no drives, as the verbs expect it.
  pc98::boot_tool(host_drives());
  bool named = false;
  const bool ok = load_named_table(table, &named, error);
  pc98::boot_tool(pc98::DriveMap{});
  if (!ok) return false;
  if (named) return true;
  // No TX.ENV: the installed sample table, else the one built in.
  if (load_configured_table(table, "", {})) return true;
  const auto sample = build_sample_table();
  return table.load_image(sample);
}

}  // namespace skdisk
