/*
 * Fills the DOS drive table and start directory from the host at boot, and later picks the
 * directory TX5 should point to. Both jobs resolve host paths, look for the mapped directory drive
 * with the longest root around them, and spell the rest in DOS names one listing at a time. The
 * second job works on the shared DOS state the first has filled, and may append a drive to both
 * the drive map and that state. Paths handed between the helpers are Shift-JIS on the DOS side and
 * resolved host paths on the other.
 */
#include "pc98/dos/dos_init.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pc98/core/machine.h"
#include "pc98/core/suite_files.h"
#include "pc98/display/test_frontend.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/hostfs.h"
#include "pc98/text/charset.h"
#include "pc98/text/sjis.h"

namespace pc98 {

namespace {

// The DOS path (below the root, no leading '\') of a host directory inside
// root, through the names DOS sees; false when a step has no DOS name.
bool dos_path_below(const std::string& root, const std::string& dir, std::string* out) {
  out->clear();
  if (dir == root) return true;
  // Skips the root and its slash: root "/a" and dir "/a/b/c" leave "b/c". The root "/" is itself
  // the slash, so nothing more is skipped.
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
  // At most 63 bytes pass, which with the NUL fits a current_dir slot of 68; the unchecked memcpy
  // in init_dos_state depends on this limit.
  return out->size() < 64;
}

}  // namespace

void init_dos_state(DosState& dos, const DriveMap& map) {
  // The zeros also end the drive table after the last mapped drive and make every current
  // directory the root, so the early returns below leave a usable A:\.
  std::memset(&dos, 0, sizeof dos);
  for (size_t i = 0; i < map.drives.size() && i < dos.daua.size(); ++i) dos.daua[i] = map.drives[i].da_ua;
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
    // The strict comparison lets the earlier letter win when two drives have roots of equal
    // length.
    if (best < 0 || root->size() > best_len) {
      best = static_cast<int>(i);
      best_len = root->size();
      best_root = *root;
    }
  }
  if (best < 0) return;
  std::string below;
  // A failed walk can leave the steps found so far in below, so it is cleared and the drive starts
  // at its root.
  if (!dos_path_below(best_root, *cwd, &below)) below.clear();
  dos.default_drive = static_cast<uint8_t>(best);
  std::memcpy(dos.current_dir[static_cast<size_t>(best)].data(), below.data(), below.size());
}

namespace {

// dir + "\\" unless it ends with one already (a trailing second byte of a
// two-byte character is no separator).
std::string with_separator(std::string dir) {
  bool ends = false;
  for (size_t i = 0; i < dir.size(); ++i) {
    ends = dir[i] == '\\';
    // In 83h 5Ch the second byte equals '\' but belongs to the character, so it is stepped over
    // and a separator is still added.
    if (pc98::sjis::is_lead(static_cast<uint8_t>(dir[i])) && i + 1 < dir.size()) ++i, ends = false;
  }
  if (!ends) dir += '\\';
  return dir;
}

// The DOS path of a host directory: through the directory drive holding it
// (the longest match), else through a new drive after the mapped ones.
std::string reach_directory(const std::string& host_dir) {
  DriveMap map = drive_map();
  DosState& dos = state().dos;
  int best = -1;
  size_t best_len = 0;
  std::string best_root;
  int directory_drives = 0;
  for (size_t i = 0; i < map.drives.size() && i < dos.daua.size(); ++i) {
    if (map.drives[i].kind != DriveMapEntry::Kind::kDirectory) continue;
    // Counted before the root is resolved, so a drive whose host path is missing still uses up a
    // unit number.
    ++directory_drives;
    auto root = hostfs::real_path(map.drives[i].host_path);
    if (!root || !hostfs::inside(*root, host_dir)) continue;
    if (best < 0 || root->size() > best_len) {
      best = static_cast<int>(i);
      best_len = root->size();
      best_root = *root;
    }
  }
  if (best >= 0) {
    std::string below;
    // When a step has no DOS name or the path is too long, control falls through to a new drive
    // rooted at host_dir itself.
    if (dos_path_below(best_root, host_dir, &below))
      return with_separator(std::string(1, static_cast<char>('A' + best)) + ":\\" + below);
  }
  const size_t index = map.drives.size();
  // The limit of 16 keeps the new da_ua within 80h to 8Fh; with two directory drives mapped, the
  // next gets 82h.
  if (index >= dos.daua.size() || directory_drives >= 16) return {};
  DriveMapEntry entry;
  entry.letter = static_cast<char>('A' + index);
  entry.kind = DriveMapEntry::Kind::kDirectory;
  entry.host_path = host_dir;
  entry.da_ua = static_cast<uint8_t>(0x80 + directory_drives);
  map.drives.push_back(entry);
  set_drive_map(std::move(map));
  // The table was filled from the map earlier, so the new drive has to be entered here as well.
  dos.daua[index] = entry.da_ua;
  return std::string(1, entry.letter) + ":\\";
}

}  // namespace

std::string settle_install_dir(const char* tx5, const std::string& user_dir, std::string* note) {
  note->clear();
  std::string dir;
  const bool named = tx5 && *tx5;
  if (named) {
    dir = tx5;
    // Only the text before the first blank counts: "A:\TX B:\ETC" gives "A:\TX".
    if (size_t blank = dir.find(' '); blank != std::string::npos) dir.resize(blank);
  } else {
    char cd[80] = "";
    dos_get_current_dir(0, cd, sizeof cd);
    dir = std::string(1, static_cast<char>('A' + dos_get_default_drive())) + ":\\" + cd;
  }
  dir = with_separator(dir);
  std::string host;
  if (dos_host_path((dir + "TX.ENV").c_str(), false, &host) == 0) return {};
  // Being writable is enough only for a directory TX5 names; a current directory without TX.ENV
  // gives way to user_dir.
  if (named && dos_host_path(dir.c_str(), false, &host) == 0 && access(host.c_str(), W_OK) == 0) return {};
  if (user_dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(user_dir, ec);
  auto real = hostfs::real_path(user_dir);
  if (ec || !real || access(real->c_str(), W_OK) != 0) {
    *note = "設定ディレクトリ " + pc98::utf8_to_sjis(user_dir, '?') + " が作成できません";
    return {};
  }
  std::string reached = reach_directory(*real);
  if (reached.empty()) {
    *note = "設定ディレクトリ " + pc98::utf8_to_sjis(user_dir, '?') + " に割り当てるドライブがありません";
    return {};
  }
  // An unset TX5 is redirected silently, as no choice of the user is overridden.
  if (named)
    *note = "TX5 (" + dir + ") には TX.ENV がなく書き込めないため " + pc98::utf8_to_sjis(*real, '?') + " (" + reached +
            ") を使います";
  return reached;
}

void settle_install_dir() {
  static bool settled = false;
  // The test frontend is checked before settled is set, so a test machine does not use up the one
  // run.
  if (settled || dynamic_cast<TestFrontend*>(&machine().frontend())) return;
  settled = true;
  std::string tx5;
  const bool named = dos_getenv("TX5", &tx5);
  std::string note;
  std::string reached = settle_install_dir(named ? tx5.c_str() : nullptr, user_config_dir(), &note);
  if (!note.empty()) note_at_exit(note.c_str());
  if (reached.empty()) return;
  // The answer is Shift-JIS but the environment gets UTF-8; if the strict conversion fails, TX5
  // keeps its old value.
  auto utf8 = pc98::sjis_to_utf8_strict(reached);
  if (utf8) setenv("TX5", utf8->c_str(), 1);
}

}  // namespace pc98
