#include "pc98/dos/dos_init.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pc98/dos/hostfs.h"

namespace pc98 {

namespace {

// The DOS path (below the root, no leading '\') of a host directory inside
// root, through the names DOS sees; false when a step has no DOS name.
bool dos_path_below(const std::string& root, const std::string& dir, std::string* out) {
  out->clear();
  if (dir == root) return true;
  std::string rest = dir.substr(root.size() + (root == "/" ? 0 : 1));
  std::string at = root;
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t slash = rest.find('/', pos);
    if (slash == std::string::npos) slash = rest.size();
    std::string name = rest.substr(pos, slash - pos);
    std::vector<hostfs::Entry> entries;
    if (hostfs::list_directory(root, at, &entries) != 0) return false;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const hostfs::Entry& e) { return e.host == name && e.is_dir(); });
    if (it == entries.end()) return false;
    if (!out->empty()) *out += '\\';
    *out += it->dos;
    at += (at == "/" ? "" : "/") + name;
    pos = slash + 1;
  }
  return out->size() < 64;
}

}  // namespace

void init_dos_state(DosState& dos, const DriveMap& map) {
  std::memset(&dos, 0, sizeof dos);
  for (size_t i = 0; i < map.drives.size() && i < dos.daua.size(); ++i)
    dos.daua[i] = map.drives[i].da_ua;
  dos.default_drive = 0;
  dos.initialised = 1;

  // The start drive: the directory drive holding the host's current
  // directory, the longest match winning.
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return;
  auto cwd = hostfs::real_path(buf);
  if (!cwd) return;
  int best = -1;
  size_t best_len = 0;
  std::string best_root;
  for (size_t i = 0; i < map.drives.size() && i < dos.daua.size(); ++i) {
    if (map.drives[i].kind != DriveMapEntry::Kind::kDirectory) continue;
    auto root = hostfs::real_path(map.drives[i].host_path);
    if (!root || !hostfs::inside(*root, *cwd)) continue;
    if (best < 0 || root->size() > best_len) {
      best = static_cast<int>(i);
      best_len = root->size();
      best_root = *root;
    }
  }
  if (best < 0) return;
  std::string below;
  if (!dos_path_below(best_root, *cwd, &below)) below.clear();
  dos.default_drive = static_cast<uint8_t>(best);
  std::memcpy(dos.current_dir[static_cast<size_t>(best)].data(), below.data(), below.size());
}

}  // namespace pc98
