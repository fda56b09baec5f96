// The DOS side entry: scans the drive into the node table, then alternates
// between the directory tree and the file list of the chosen directory.
#include "tx5/shell/dos_side.h"

#include <cstdio>
#include <cstring>

#include "pc98/core/bios.h"
#include "pc98/dos/dos.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"
#include "tx5/shell/file_list.h"
#include "tx5/shell/screens.h"
#include "tx5/shell/tree.h"

DosSideState& dos_side() {
  // Built at the first call and kept until the program ends, so all callers share one record and
  // see each other's changes.
  static DosSideState state;
  return state;
}

bool is_plain_name(const char* name) {
  if (!*name) return false;
  for (const auto* p = reinterpret_cast<const uint8_t*>(name); *p; ++p) {
    // A two-byte character is skipped whole, or a second byte of 5Ch would be taken for a
    // backslash and a good name refused.
    if (sjis_lead(*p) && p[1]) {
      ++p;
      continue;
    }
    if (*p == '\\' || *p == '/' || *p == ':' || *p < 0x20) return false;
  }
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

std::string join_path(const char* directory, const char* name) {
  std::string path = directory;
  while (!path.empty() && path.back() == ' ') path.pop_back();
  // A trailing backslash counts only when it is not the second byte of a
  // two-byte character.
  bool ends_in_separator = false;
  // Only a walk from the start can tell the two cases apart: in "A:\表" the last byte is 5Ch but
  // belongs to the character, so a backslash is still added.
  for (size_t i = 0; i < path.size(); ++i) {
    const auto b = static_cast<uint8_t>(path[i]);
    if (sjis_lead(b) && i + 1 < path.size()) {
      ++i;
      ends_in_separator = false;
    } else {
      ends_in_separator = b == '\\';
    }
  }
  if (!ends_in_separator) path += '\\';
  return path + name;
}

// "A:\" and "A:\DIR" both give 1, and "A:\DIR\SUB" gives 2.
int path_depth(const char* path) {
  int depth = 0;
  for (const auto* p = reinterpret_cast<const uint8_t*>(path); *p; ++p) {
    if (sjis_lead(*p) && p[1]) {
      ++p;
    } else if (*p == '\\') {
      ++depth;
    }
  }
  return depth;
}

int text_fit(const char* s, int max_bytes) {
  int n = 0;
  for (const auto* p = reinterpret_cast<const uint8_t*>(s); p[n] && n < max_bytes;) {
    // With max_bytes 5, "AB" and two two-byte characters give 4, as the second would end at 6. A
    // lead byte or 1Bh right before the NUL counts as one byte, so n never passes the end.
    const int width = (sjis_lead(p[n]) || p[n] == 0x1B) && p[n + 1] ? 2 : 1;
    if (n + width > max_bytes) break;
    n += width;
  }
  return n;
}

int dos_side_entry(ScreenOrigin origin) {
  Tx5State& s = tx5();
  DosSideState& d = dos_side();
  set_medium_kind(kMediumDos);  // in target mode: a DOS destination
  std::snprintf(d.filter.data(), d.filter.size(), "*.*");
  std::snprintf(d.find_pattern.data(), d.find_pattern.size(), "*.*");
  d.node_count = d.tree_top = d.tree_row = d.current = 0;
  d.tree_stale = false;
  if (!s.direct_entry) {
    scr_set_attr(attr::kWhiteBlink);
    scr_locate(origin.column + 1, origin.row + 4);
    scr_puts("ディレクトリ構造を解析中です");
    pc98::display_flush();
    rebuild_tree();
  } else {
    // Direct entry skips the scan and the tree: node 0 alone stands for the drive's current
    // directory. DOS gives that path without drive and leading backslash, so "DOC" becomes
    // "A:\DOC"; in the root it is empty and node 0 keeps "A:\".
    const char root[4] = {current_drive_letter(), ':', '\\', 0};
    add_node(root, "");
    char dir[80] = {};
    if (pc98::dos_get_current_dir(s.current_drive + 1, dir, sizeof dir) == 0 && dir[0]) {
      std::string path = join_path(root, dir);
      std::snprintf(d.nodes[0].path.data(), d.nodes[0].path.size(), "%s", path.c_str());
    }
  }
  for (;;) {
    if (!s.direct_entry && tree_screen(origin) == kScreenEsc) return kScreenEsc;
    // Read again on each turn, since the tree may have made another node current.
    read_and_sort();
    const int r = file_list_screen(origin);
    if (r == kScreenRet) return kScreenRet;
    if (r == kScreenEsc) {
      if (s.direct_entry) {
        // Cleared on the way out, so the next entry scans the drive and shows the tree.
        s.direct_entry = 0;
        return kScreenEsc;
      }
      if (d.tree_stale) {
        d.tree_stale = false;
        // The path is copied because rebuilding refills the node table it comes from; the path,
        // not the old index, finds the place again.
        const std::string path = d.nodes[static_cast<size_t>(d.current)].path.data();
        rebuild_tree_at(path.c_str());
      }
      continue;
    }
    return kScreenEnd;
  }
}
