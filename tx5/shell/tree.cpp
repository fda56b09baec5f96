// The directory tree screen and the scan behind it.
#include "tx5/shell/tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc98/core/bios.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/dos_identity.h"
#include "toolkit/help.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"
#include "tx5/shell/dir_ops.h"
#include "tx5/shell/dispatcher.h"
#include "tx5/shell/file_list.h"
#include "tx5/shell/screens.h"

namespace {

// A connector takes two bytes in a tree line, this lead byte and a shape code, which matches the
// two bytes that each directory level occupies.
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kCorner = 0x9A;
constexpr uint8_t kTee = 0x93;
constexpr uint8_t kVertical = 0x96;

// Each label is padded to seven columns. The six with text stand in the order of operations 1 to 6
// in tree_screen.
constexpr const char* kTreeLabels[10] = {"C複写  ", "D削除  ", "R名変更", "M作成  ", "F探索  ",
                                         "Vラベル", "       ", "       ", "       ", "       "};

void put_cell(char* line, int column, uint8_t code) {
  line[column] = static_cast<char>(kEscape);
  line[column + 1] = static_cast<char>(code);
}

// Follows list_height, which is 13 rows normally and 4 while a destination is being chosen.
int tree_height() { return tx5().list_height; }

// Pads the text with spaces to its full width, so a longer line drawn there before leaves nothing
// behind. The connectors stay green. From the name's column (origin column + 1 + 2 * depth) to
// column 78 the attribute becomes white, across the separator and preview columns too.
void draw_line(ScreenOrigin origin, int index, int screen_row) {
  const DirNode& n = dos_side().nodes[static_cast<size_t>(index)];
  char shown[kTreeShownBytes + 1] = {};
  int len = text_fit(n.tree_line.data(), kTreeShownBytes);
  std::memcpy(shown, n.tree_line.data(), static_cast<size_t>(len));
  for (int i = len; i < kTreeShownBytes; ++i) shown[i] = ' ';
  const int row = origin.row + 4 + screen_row;
  scr_set_attr(attr::kGreen);
  scr_locate(origin.column + 1, row);
  scr_puts(shown);
  const int first = origin.column + 1 + 2 * n.depth;
  if (first <= 78) scr_fill_attr(first, row, 78 - first + 1, attr::kWhite);
}

void clear_line(ScreenOrigin origin, int screen_row) {
  scr_set_attr(attr::kCyan);
  scr_locate(origin.column + 1, origin.row + 4 + screen_row);
  scr_blanks(kTreeShownBytes);
}

// Changes attributes only, so the text stays; redraw_cursor_line brings the normal colours back.
// The row comes from tree_row, so this must run before the cursor moves.
void mark_cursor(ScreenOrigin origin, uint16_t attribute) {
  scr_fill_attr(origin.column + 1, origin.row + 4 + dos_side().tree_row, kTreeLineBytes, attribute);
}

void redraw_cursor_line(ScreenOrigin origin) {
  DosSideState& d = dos_side();
  draw_line(origin, d.tree_top + d.tree_row, d.tree_row);
}

// Fills two columns row by row: cell 5 goes to the right column of the third row. Cells past the
// last entry are written as blanks, which wipes the previous directory's names.
void draw_preview(ScreenOrigin origin) {
  const FileList& list = dos_side().list;
  const int h = tree_height();
  scr_set_attr(attr::kWhite);
  for (int cell = 0; cell < 2 * h; ++cell) {
    char text[14];
    if (cell < list.count) {
      std::memcpy(text, list.entries[static_cast<size_t>(cell)].data(), 13);
    } else {
      std::memset(text, ' ', 13);
    }
    text[13] = 0;
    scr_locate(origin.column + (cell % 2 == 0 ? 52 : 66), origin.row + 4 + cell / 2);
    scr_puts(text);
  }
}

// The preview borrows the DOS side's one file list and leaves its entries there. The entry limit
// is lowered only for this read and must go back to kEntryMax, or a later full read would be cut
// to the preview's size.
void preview_cursor_node(ScreenOrigin origin) {
  DosSideState& d = dos_side();
  d.list.limit = kEntryPreviewMax;
  read_directory(d.nodes[static_cast<size_t>(d.tree_top + d.tree_row)].path.data());
  tree_draw_volume(origin);
  d.list.limit = kEntryMax;
  draw_preview(origin);
}

// On the top row the window scrolls instead, and at the root nothing moves.
void cursor_up() {
  DosSideState& d = dos_side();
  if (--d.tree_row < 0) {
    d.tree_row = 0;
    if (d.tree_top > 0) --d.tree_top;
  }
}

// A tree shorter than the window wraps from its last line to the root. Otherwise the cursor stays
// on the bottom row and the window scrolls until the last node is there: with 20 nodes and 13
// rows, tree_top stops at 7 and row 12 shows node 19.
void cursor_down() {
  DosSideState& d = dos_side();
  const int n = d.node_count, h = tree_height();
  if (n < h) {
    if (++d.tree_row >= n) d.tree_row = 0;
  } else if (++d.tree_row >= h) {
    d.tree_row = h - 1;
    if (d.tree_top < n - h) ++d.tree_top;
  }
}

}  // namespace

// --- The node table ---

void add_node(const char* path, const char* name) {
  DosSideState& d = dos_side();
  if (std::strlen(path) > static_cast<size_t>(kDirPathMax)) return;
  // Only the root, as in "A:\", is three characters long; it gets depth 0 without asking
  // path_depth.
  const int depth = std::strlen(path) == 3 ? 0 : path_depth(path);
  if (depth > kDepthMax) return;
  DirNode& n = d.nodes[static_cast<size_t>(d.node_count)];
  std::snprintf(n.path.data(), n.path.size(), "%s", path);
  n.depth = depth;
  std::memset(n.tree_line.data(), ' ', kTreeLineBytes);
  n.tree_line[kTreeLineBytes] = 0;
  if (depth == 0) {
    n.tree_line[0] = '\\';
  } else {
    // The name is cut where it would run past the line.
    const int room = kTreeLineBytes - 2 * depth;
    const int len = text_fit(name, room);
    std::memcpy(n.tree_line.data() + 2 * depth, name, static_cast<size_t>(len));
  }
  // The count stops at kNodeSlots - 1. Once it is there, further nodes overwrite the uncounted
  // last slot, so the table never overflows and the extra nodes are not shown.
  if (d.node_count + 1 < kNodeSlots) ++d.node_count;
}

void scan_directory(const char* directory) {
  pc98::dos_walk_directories(directory,
                             [](const std::string& path, const std::string& name, uint8_t attribute, bool is_link) {
                               // Only plain directories: no read-only, hidden, system or archive bit.
                               if (attribute != pc98::dos_attr::kDirectory || name[0] == '.') return false;
                               // A link could lead back to a directory above it and send the walk
                               // round in circles.
                               if (path.size() > static_cast<size_t>(kDirPathMax) || is_link) return false;
                               // A node that add_node drops for its depth still answers true here.
                               add_node(path.c_str(), name.c_str());
                               return true;
                             });
}

// Works on fresh lines holding only names, in two passes over each level's column. For root, A, B
// below A, then C, the first pass puts corners before A, B and C. In the second, C's corner
// climbs: B's blank becomes a vertical, A's corner a tee, and the root's backslash ends the climb.
void draw_connectors() {
  DosSideState& d = dos_side();
  const int n = d.node_count;
  d.max_depth = 0;
  for (int j = 0; j < n; ++j) d.max_depth = std::max(d.max_depth, d.nodes[static_cast<size_t>(j)].depth);
  for (int i = 0; i < d.max_depth; ++i) {
    for (int j = 1; j < n; ++j) {
      char* line = d.nodes[static_cast<size_t>(j)].tree_line.data();
      const uint8_t next = static_cast<uint8_t>(line[2 * i + 2]);
      // A blank cell directly before the start of a name gets the corner, so each line below the
      // root receives one, at its parent's level.
      if (line[2 * i] == ' ' && next != ' ' && next != kEscape) put_cell(line, 2 * i, kCorner);
    }
  }
  for (int i = 0; i < d.max_depth; ++i) {
    // Bottom to top matters: the lowest sibling turns all corners above it into tees, which are
    // then skipped as starting points. From the top, a later climb would meet an existing tee and
    // overwrite it with a vertical.
    for (int j = n - 1; j >= 1; --j) {
      char* line = d.nodes[static_cast<size_t>(j)].tree_line.data();
      if (static_cast<uint8_t>(line[2 * i]) != kEscape || static_cast<uint8_t>(line[2 * i + 1]) != kCorner) continue;
      for (int up = j - 1; up >= 0; --up) {
        char* above = d.nodes[static_cast<size_t>(up)].tree_line.data();
        const uint8_t c = static_cast<uint8_t>(above[2 * i]);
        // Any other byte is the text of the parent's name, where the branch begins.
        if (c != ' ' && c != kEscape) break;
        const bool corner = c == kEscape && static_cast<uint8_t>(above[2 * i + 1]) == kCorner;
        put_cell(above, 2 * i, corner ? kTee : kVertical);
      }
    }
  }
}

// The root must go in first: draw_connectors starts below node 0, and rebuild_tree_at falls back
// to it. The cursor fields are left alone, so callers have to set them.
void rebuild_tree() {
  DosSideState& d = dos_side();
  d.node_count = 0;
  d.volume_label[0] = 0;
  const char root[4] = {current_drive_letter(), ':', '\\', 0};
  add_node(root, "");
  scan_directory(root);
  draw_connectors();
}

void rebuild_tree_at(const char* path) {
  DosSideState& d = dos_side();
  // Copied first, because path may point into the node table that rebuild_tree overwrites.
  const std::string kept = path;
  rebuild_tree();
  int at = 0;
  for (int i = 0; i < d.node_count; ++i)
    if (kept == d.nodes[static_cast<size_t>(i)].path.data()) at = i;
  const int h = tree_height();
  // A node outside the window is brought to the bottom row: node 20 with 13 rows gives tree_top 8
  // and tree_row 12. A node already in view does not scroll the tree.
  if (at < d.tree_top || at >= d.tree_top + h) d.tree_top = std::max(0, at - (h - 1));
  d.tree_top = std::min(d.tree_top, at);
  d.tree_row = at - d.tree_top;
  d.current = at;
}

// --- Drawing ---

void tree_draw_furniture() {
  ui_title_bar(tx5().caption, "ディレクトリ指定");
  if (!tx5().normal_mode) draw_direction_header();  // the title bar covered it
  ui_fkey_line(kTreeLabels);
}

void tree_draw_volume(ScreenOrigin origin) {
  DosSideState& d = dos_side();
  // The DOS calls count drives from 1 for A:, while current_drive counts from 0.
  const int drive = tx5().current_drive + 1;
  char label[12] = {};
  if (pc98::dos_get_volume_label(drive, label) != 0) label[0] = 0;
  std::memcpy(d.volume_label.data(), label, sizeof label);
  // The label is kept as name and extension joined without the dot.
  char joined[12] = {};
  // At most 11 characters are kept, leaving room for the terminator; "MYDISK.001" becomes
  // "MYDISK001".
  int j = 0;
  for (const char* p = label; *p && j < 11; ++p)
    if (*p != '.') joined[j++] = *p;
  std::memcpy(d.volume_label.data(), joined, sizeof joined);
  scr_set_attr(attr::kCyan);
  scr_locate(origin.column + 1, origin.row + 2);
  scr_puts("  ボリューム名 : ");
  scr_locate(origin.column + 1 + 17, origin.row + 2);
  scr_blanks(11);
  scr_locate(origin.column + 1 + 17, origin.row + 2);
  scr_puts(joined);
  scr_locate(origin.column + 56, origin.row + 2);
  scr_puts("空き容量 :          KB");
  pc98::DiskFree f;
  // Stays 0 when the free space cannot be read. A larger value is capped at 99999999 to fit the
  // eight-digit field.
  long kb = 0;
  if (pc98::dos_disk_free(drive, &f) == 0)
    kb = static_cast<long>(std::min<uint64_t>(f.available_bytes() / 1024, 99999999));
  char number[16];
  std::snprintf(number, sizeof number, "%8ld", kb);
  scr_locate(origin.column + 67, origin.row + 2);
  scr_puts(number);
}

void tree_draw_header(ScreenOrigin origin) {
  scr_set_attr(attr::kCyan);
  scr_locate(origin.column + 56, origin.row + 1);
  scr_puts("ディレクトリ数 :   000");
  char number[8];
  // The count includes the root. It is written over the 000 of the caption, which begins at column
  // 75.
  std::snprintf(number, sizeof number, "%3d", dos_side().node_count);
  scr_locate(origin.column + 75, origin.row + 1);
  scr_puts(number);
  tree_draw_volume(origin);
}

void tree_draw_lines(ScreenOrigin origin) {
  const DosSideState& d = dos_side();
  for (int r = 0; r < tree_height(); ++r) {
    const int index = d.tree_top + r;
    if (index < d.node_count)
      draw_line(origin, index, r);
    else
      clear_line(origin, r);
  }
}

void tree_separator(ScreenOrigin origin, uint8_t mask) {
  frame_vbar(origin.column + 51, origin.row + 3, 2 * tree_height(), mask);
}

// --- The screen ---

int tree_screen(ScreenOrigin origin) {
  Tx5State& s = tx5();
  DosSideState& d = dos_side();
  const int h = tree_height();
  scr_set_attr(attr::kCyan);
  for (int row = origin.row + 2; row <= origin.row + 2 + h + 1; ++row) {
    scr_locate(origin.column + 1, row);
    scr_blanks(78);
  }
  tree_draw_furniture();
  tree_draw_header(origin);
  tree_draw_lines(origin);
  tree_separator(origin, 0xFF);
  int result = 0;
  while (!result) {
    mark_cursor(origin, attr::kWhiteReverse);
    // The directory is read only when no key is waiting, so a held cursor key moves on without a
    // disk read at each step.
    if (!pc98::kbd_sense(nullptr)) preview_cursor_node(origin);
    tree_draw_volume(origin);
    const KeyCode k = kbd_get();
    // Takes the highlight off while tree_row still names the highlighted line; the key may move
    // the cursor.
    redraw_cursor_line(origin);
    const char ch = static_cast<char>(k & 0xFF);
    const bool letter = (k & 0xFF) >= 'A';
    auto is = [&](char upper) { return letter && (ch == upper || ch == upper + 32); };
    int op = 0;
    // In target mode op stays 0, so the operation keys and HELP do nothing and only movement, RET,
    // TAB, ESC and L work.
    if (s.normal_mode) {
      if (k == key::f(1) || is('C'))
        op = 1;
      else if (k == key::f(2) || is('D'))
        op = 2;
      else if (k == key::f(3) || is('R'))
        op = 3;
      else if (k == key::f(4) || is('M'))
        op = 4;
      else if (k == key::f(5) || is('F'))
        op = 5;
      else if (k == key::f(6) || is('V'))
        op = 6;
      else if (k == key::kHelp)
        op = 7;
    }
    if (op >= 1 && op <= 6) {
      // Set before the operation runs, so that current names the node under the cursor.
      d.current = d.tree_top + d.tree_row;
      mark_cursor(origin, 0xC5);
      int ok = 0;
      switch (op) {
        case 1: ok = dir_copy(origin); break;
        case 2: ok = dir_delete(origin); break;
        case 3: ok = dir_rename(origin); break;
        case 4: ok = dir_create(origin); break;
        case 5: ok = dir_find(origin); break;
        case 6: ok = dir_volume_label(origin); break;
      }
      // After a successful delete, rename, create or label change the cursor returns to the root.
      // Copy and find are left out, and a cancelled operation keeps the position.
      if (ok && op >= 2 && op != 5) d.tree_top = d.tree_row = 0;
      tree_draw_furniture();
      tree_draw_header(origin);
      tree_draw_lines(origin);
      tree_separator(origin, 0xFF);
      // A successful find leaves the screen as RET does, but current is not set again from the
      // cursor here.
      if (ok && op == 5) {
        mark_cursor(origin, attr::kWhiteReverse);
        result = kScreenRet;
      }
      continue;
    }
    if (op == 7) {
      tree_separator(origin, 0);
      draw_list_frame(origin, 0);
      help_dir_tree();
      draw_list_frame(origin, 0xFF);
      tree_separator(origin, 0xFF);
      continue;
    }
    switch (k) {
      case key::kUp:
      case key::kCtrlE: cursor_up(); break;
      case key::kDown:
      case key::kCtrlX: cursor_down(); break;
      case key::kRollDown:
      case key::kCtrlW:
      case key::kCtrlR:
        // Six single steps, so the edge rules of cursor_up hold and the move stops at the root.
        for (int i = 0; i < 6; ++i) cursor_up();
        break;
      case key::kRollUp:
      case key::kCtrlZ:
      case key::kCtrlC:
        // A short tree wraps within the six steps: with 5 nodes, row 3 passes through 4, 0, 1, 2
        // and 3 and ends on 4.
        for (int i = 0; i < 6; ++i) cursor_down();
        break;
      case key::kRet:
      case key::kTab:
        d.current = d.tree_top + d.tree_row;
        mark_cursor(origin, attr::kWhiteReverse);
        result = kScreenRet;
        break;
      case key::kEsc: result = kScreenEsc; break;
      default:
        if (is('L')) result = kScreenEsc;
        break;
    }
    // All lines are redrawn, since a move may have scrolled the window; the next pass sets the
    // highlight again.
    if (!result) tree_draw_lines(origin);
  }
  tree_separator(origin, 0);
  draw_list_frame(origin, 0xFF);
  return result;
}
