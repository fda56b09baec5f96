#include "skdisk/code_table_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "codetable/sample_table.h"
#include "pc98/core/drive_map.h"
#include "toolkit/env.h"

namespace skdisk {

namespace fs = std::filesystem;

namespace {

bool ReadWhole(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// dir/name, or the entry of dir whose name matches without regard to case.
fs::path Child(const fs::path& dir, const std::string& name) {
  const fs::path exact = dir / name;
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (SameIgnoringCase(e.path().filename().string(), name)) return e.path();
  return exact;
}

fs::path Resolve(fs::path base, const std::string& relative) {
  std::string part;
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i == relative.size() || relative[i] == '\\' || relative[i] == '/') {
      if (part == "..") base = base.parent_path();
      else if (!part.empty() && part != ".") base = Child(base, part);
      part.clear();
    } else {
      part.push_back(relative[i]);
    }
  }
  return base;
}

}  // namespace

std::string HostPathOfDos(const std::string& dos_path) {
  std::string error;
  const char* drives = std::getenv("PC98_DRIVES");
  std::string root = ".";
  std::string rest = dos_path;
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    const char letter = static_cast<char>(dos_path[0] & ~0x20);
    rest = dos_path.substr(2);
    if (drives && *drives) {
      const auto map = pc98::parse_drive_map(drives, &error);
      const pc98::DriveMapEntry* e = map ? map->find(letter) : nullptr;
      if (!e || e->kind != pc98::DriveMapEntry::Kind::kDirectory) return "";
      root = e->host_path;
    } else if (letter != 'A') {
      return "";
    }
  }
  return Resolve(root, rest).string();
}

bool LoadCodeTable(const std::optional<std::string>& host_path, CodeTable& table, std::string* error) {
  std::vector<uint8_t> bytes;
  std::string path;
  std::string named_by;
  if (host_path) {
    path = *host_path;
  } else {
    std::string env_dir = ".";
    if (const char* tx5 = std::getenv("TX5"); tx5 && *tx5) {
      const std::string host = HostPathOfDos(tx5);
      if (!host.empty()) env_dir = host;
    }
    fs::path env = Child(env_dir, "TX.ENV");
    std::error_code ec;
    if (!fs::exists(env, ec)) env = Child(".", "TX.ENV");
    std::vector<uint8_t> record;
    if (fs::exists(env, ec) && ReadWhole(env.string(), &record) && record.size() >= kEnvRecordSize) {
      std::string name;
      for (size_t i = 0; i < 49 && record[i] != 0 && record[i] != ' '; ++i) name.push_back(static_cast<char>(record[i]));
      if (!name.empty()) {
        named_by = " (named in " + env.string() + ")";
        path = name.size() >= 2 && name[1] == ':' ? HostPathOfDos(name)
                                                  : Resolve(env.parent_path().empty() ? "." : env.parent_path(), name).string();
        if (path.empty()) {
          *error = "the code table " + name + " named in TX.ENV is on no directory drive";
          return false;
        }
      }
    }
  }
  if (path.empty()) {
    const auto sample = build_sample_table();
    return table.load_image(sample);
  }
  if (!ReadWhole(path, &bytes) || !table.load_image(bytes)) {
    *error = "cannot load the code table " + path + named_by;
    return false;
  }
  return true;
}

}  // namespace skdisk
