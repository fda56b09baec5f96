// Directory operations and the file search of the directory tree.
#include "tx5/shell/dir_ops.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "pc98/core/bios.h"
#include "pc98/dos/dos.h"
#include "toolkit/keyboard.h"
#include "toolkit/line_edit.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"
#include "tx5/shell/file_list.h"
#include "tx5/shell/file_ops.h"
#include "tx5/shell/tree.h"

namespace {

constexpr int kPromptColumn = 2;
constexpr int kPromptRow = 14;
constexpr int kResultColumn = 2;
constexpr int kResultRow = 7;
constexpr int kResultRows = 10;
constexpr int kResultWidth = 79;

// The answer of msg_confirm is dropped, so yes and no alike just close the message.
void show(const std::string& text) { msg_confirm(text.c_str()); }

// input_box at the prompt row; the screen under the box is given back when
// the box closes, whether the input was given up or taken.
bool ask(int column, int width, std::span<char> out, const char* initial, const char* prompt, LineValidator validator) {
  // This uses the single hidden page, so nothing run inside input_box, validators included, may
  // save the page again.
  scr_save_page();
  const bool taken = input_box(column, kPromptRow, width, out, initial, prompt, validator) != 0;
  // Also undoes what a validator drew meanwhile, such as the caption set by find_validator;
  // callers set theirs again.
  scr_restore_page();
  return taken;
}

// The caption is kept as a pointer, so pass a string that stays alive, such as a literal.
void set_caption(const char* caption, const char* status) {
  tx5().caption = caption;
  ui_title_bar(caption, status);
}

// Each operation below passes through here on its way out, cancelled or not.
void back_to_tree_caption() {
  tx5().caption = "一覧表示";
  ui_title_bar(tx5().caption, "ディレクトリ指定");
}

// A reference into the node table: take a copy where the value must outlast a rebuild or a change
// of the current node.
DirNode& current_node() { return dos_side().nodes[static_cast<size_t>(dos_side().current)]; }

bool is_root(const DirNode& n) { return n.depth == 0; }

// "NAME.EXT" spread into the 8 + 3 blank-padded fields of an FCB; false
// when either part is too long.
bool spread_name(const char* name, uint8_t* field) {
  std::memset(field, ' ', 11);
  const char* dot = std::strchr(name, '.');
  const size_t base = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  const size_t ext = dot ? std::strlen(dot + 1) : 0;
  // "SUB.DIR" becomes "SUB", five blanks and "DIR". A name that starts with the dot has no base
  // part and is refused.
  if (base == 0 || base > 8 || ext > 3) return false;
  std::memcpy(field, name, base);
  if (dot) std::memcpy(field + 8, dot + 1, ext);
  return true;
}

// An extended FCB: FFh marks it, byte 6 holds the attribute that makes DOS look at volume labels,
// byte 7 the drive with 1 for A:, and the name starts at byte 8. A label has no dot, so it runs on
// through all 11 bytes.
pc98::Fcb label_fcb(const char* label) {
  pc98::Fcb fcb{};
  fcb[0] = 0xFF;
  fcb[6] = pc98::dos_attr::kVolume;
  fcb[7] = static_cast<uint8_t>(tx5().current_drive + 1);
  std::memset(fcb.data() + 8, ' ', 11);
  std::memcpy(fcb.data() + 8, label, std::min<size_t>(std::strlen(label), 11));
  return fcb;
}

std::string last_component(const char* path) {
  const char* last = path;
  for (const auto* p = reinterpret_cast<const uint8_t*>(path); *p; ++p) {
    // The second byte of a Shift-JIS pair can be 5Ch, the code of the backslash, as in 表 (95h
    // 5Ch); stepping over pairs keeps it from being taken for a separator.
    if (sjis_lead(*p) && p[1])
      ++p;
    else if (*p == '\\')
      last = reinterpret_cast<const char*>(p + 1);
  }
  return last;
}

// --- Validators (input_box takes plain functions) ---

int create_validator(char* text) {
  str_upcase_sjis(text);
  const std::string path = join_path(current_node().path.data(), text);
  // The directory is made right here, so dir_create has only the tree to rebuild. dos_mkdir stands
  // last in the chain and is reached only with a plain name and a path that fits.
  if (!is_plain_name(text) || path.size() > static_cast<size_t>(kDirPathMax) || pc98::dos_mkdir(path.c_str()) != 0) {
    show("ディレクトリが作成できません");
    return 0;
  }
  return 1;
}

int upcase_validator(char* text) {
  str_upcase_sjis(text);
  return 1;
}

// An empty text passes: dir_volume_label takes it as a wish to remove the label.
int label_validator(char* text) {
  str_upcase_sjis(text);
  if (std::strchr(text, '.')) {
    show("ボリュームラベルが正しくありません. 再入力して下さい");
    return 0;
  }
  return 1;
}

// Indices into the node table in tree order, filled by find_validator and read by the results
// window. They hold only until the tree is rebuilt.
std::vector<int> g_results;

bool node_has_match(const DirNode& n, const char* pattern) {
  const std::string search = join_path(n.path.data(), pattern);
  pc98::FindData f;
  // 27h covers read-only, hidden, system and archive files but neither directories nor volume
  // labels, so a directory's name is no match.
  return pc98::dos_find_first(search.c_str(), 0x27, &f) == 0;
}

// The search itself runs here, while the input box is open. It answers 1 only with at least one
// result, which pick_result relies on.
int find_validator(char* text) {
  DosSideState& d = dos_side();
  g_results.clear();
  set_caption("ファイル探索", "探索中");
  scr_cursor(0, 0);
  // Shows the searching caption now, before the loop keeps the program busy.
  pc98::display_flush();
  str_upcase_sjis(text);
  // Stored before the search, so the pattern is offered again next time even when nothing was
  // found.
  std::snprintf(d.find_pattern.data(), d.find_pattern.size(), "%s", text);
  // An empty pattern or one with a path in it skips the search and ends in the same message as a
  // search without a match.
  const bool valid = *text && !std::strpbrk(text, "\\:/");
  const int start = d.current;
  const int depth = d.nodes[static_cast<size_t>(start)].depth;
  for (int i = start; valid && i < d.node_count; ++i) {
    if (i > start && d.nodes[static_cast<size_t>(i)].depth == depth) break;
    if (node_has_match(d.nodes[static_cast<size_t>(i)], text)) g_results.push_back(i);
  }
  if (g_results.empty()) {
    set_caption("ファイル探索", nullptr);
    show("指定したファイルが見つかりません");
    return 0;
  }
  return 1;
}

void draw_results(int top, int cursor) {
  const DosSideState& d = dos_side();
  // All ten rows are drawn each time; those past the last result come out blank and so wipe what
  // stood there.
  for (int r = 0; r < kResultRows; ++r) {
    const int i = top + r;
    std::string text;
    if (i < static_cast<int>(g_results.size()))
      text = d.nodes[static_cast<size_t>(g_results[static_cast<size_t>(i)])].path.data();
    text.resize(76, ' ');
    text.resize(static_cast<size_t>(text_fit(text.c_str(), 76)));
    // The cursor is an index into the results, not a screen row.
    scr_set_attr(i == cursor ? attr::kWhiteReverse : attr::kWhite);
    scr_locate(kResultColumn, kResultRow + r);
    // The blanks carry the row's attribute, so the reverse bar spans all 76 columns however short
    // the path is.
    scr_blanks(76);
    scr_locate(kResultColumn, kResultRow + r);
    scr_puts(text.c_str());
  }
}

// The results window; the index of the chosen node, or -1 after ESC.
int pick_result() {
  // At least 1, as find_validator refuses an empty result; RET below reads the entry at the cursor
  // without a test.
  const int n = static_cast<int>(g_results.size());
  int top = 0, cursor = 0;
  // The window's frame shows only over blank cells: clear its area first.
  scr_set_attr(attr::kCyan);
  // Takes one row more above and below than the list has, because the frame's top and bottom lines
  // lie in those rows.
  for (int r = kResultRow - 1; r <= kResultRow + kResultRows; ++r) {
    scr_locate(kResultColumn - 1, r);
    scr_blanks(kResultWidth);
  }
  frame_draw(kResultColumn, kResultRow, kResultWidth, kResultRows, 0xFF);
  int chosen = -1;
  for (;;) {
    draw_results(top, cursor);
    const KeyCode k = kbd_get();
    if (k == key::kRet) {
      chosen = g_results[static_cast<size_t>(cursor)];
      break;
    }
    if (k == key::kEsc) break;
    if (k == key::kUp || k == key::kLeft || k == key::kBs) {
      if (cursor > 0) --cursor;
    } else if (k == key::kRollUp) {
      // The view and the cursor move together, never past the last result.
      if (top + kResultRows < n) {
        // With 12 results and ten rows, top goes from 0 to 2 and stops there.
        ++top;
        cursor = std::min(cursor + 1, n - 1);
      }
    } else if (k == key::kRollDown) {
      if (top > 0) {
        --top;
        cursor = std::max(cursor - 1, 0);
      }
    } else if (cursor + 1 < n) {
      // Every key not named above moves down, not just the down arrow.
      ++cursor;
    }
    // Brings the view back to the cursor after a single step: cursor 10 with top 0 makes top 1.
    if (cursor < top) top = cursor;
    if (cursor >= top + kResultRows) top = cursor - kResultRows + 1;
  }
  // The same arguments as when it was drawn, with mask 0, clear exactly the cells of the frame.
  frame_draw(kResultColumn, kResultRow, kResultWidth, kResultRows, 0);
  scr_set_attr(attr::kCyan);
  for (int r = 0; r < kResultRows; ++r) {
    scr_locate(kResultColumn - 1, kResultRow + r);
    scr_blanks(kResultWidth);
  }
  return chosen;
}

void clear_tree_window(ScreenOrigin origin) {
  scr_set_attr(attr::kCyan);
  for (int row = origin.row + 2; row <= origin.row + tx5().list_height + 3; ++row) {
    scr_locate(origin.column + 1, row);
    scr_blanks(78);
  }
}

// The tree is read again and its window blanked, but not drawn again here.
void after_structural_change(ScreenOrigin origin) {
  rebuild_tree();
  clear_tree_window(origin);
}

}  // namespace

int dir_copy(ScreenOrigin origin) {
  set_caption("ディレクトリ複写", nullptr);
  const std::string source_dir = current_node().path.data();
  TargetChoice t;
  bool chosen = false;
  // Three ways out: a choice that was given up, a DOS drive, or ESC at the question. RET there
  // goes round for another choice.
  for (;;) {
    tree_separator(origin, 0);
    t = choose_target(origin);
    tree_separator(origin, 0xFF);
    if (t.result != kScreenEnd) break;
    if (t.kind == kMediumDos) {
      chosen = true;
      break;
    }
    if (!msg_confirm("ドライブの指定が違います <ESC>中止 <RET>再指定")) break;
  }
  if (!chosen) {
    back_to_tree_caption();
    return 0;
  }
  bool ok = false;
  pc98::FindData f;
  const std::string pattern = join_path(source_dir.c_str(), "*.*");
  int r = pc98::dos_find_first(pattern.c_str(), pc98::dos_attr::kArchive, &f);
  // With no file to copy, ok stays false and the failure message appears.
  if (r == 0) {
    const std::string first = join_path(t.path.c_str(), f.name.data());
    // One test is enough: if the first file is the same on both sides, so is the directory. It
    // comes before any copying, so no file is written over itself.
    if (same_file(join_path(source_dir.c_str(), f.name.data()).c_str(), first.c_str())) {
      show("同一ディレクトリへの複写はできません");
    } else {
      ok = true;
      // The first pass copies the file found above. The first failure ends the loop, and files
      // copied until then stay in the target.
      for (; r == 0; r = pc98::dos_find_next(&f)) {
        const std::string from = join_path(source_dir.c_str(), f.name.data());
        const std::string to = join_path(t.path.c_str(), f.name.data());
        if (!copy_one_file(from.c_str(), to.c_str(), kCopyModeCopy)) {
          ok = false;
          break;
        }
      }
    }
  }
  show(ok ? "リターンを押して下さい" : "コピーが失敗しました");
  back_to_tree_caption();
  return ok ? 1 : 0;
}

int dir_delete(ScreenOrigin origin) {
  DosSideState& d = dos_side();
  set_caption("サブディレクトリ削除", nullptr);
  const DirNode node = current_node();
  auto give_up = [&] {
    back_to_tree_caption();
    return 0;
  };
  if (is_root(node)) {
    show("ルートディレクトリは削除できません");
    return give_up();
  }
  if (!msg_confirm("ディレクトリを削除します<ESC>中止")) return give_up();
  // The list's filter is widened to all files for the deletion; each way out from here on puts the
  // old one back.
  const std::array<char, 13> filter = d.filter;
  std::snprintf(d.filter.data(), d.filter.size(), "*.*");
  d.list.limit = kEntryMax;
  read_directory(node.path.data());
  bool asked = false;
  // A directory may hold more files than one reading lists: read and delete
  // until none is left.
  while (d.list.count > 0) {
    if (!asked) {
      if (!msg_confirm("注意！ ディレクトリ内部のファイルは全て削除されます<ESC>中止")) {
        d.filter = filter;
        return give_up();
      }
      // Asked once only, however many readings the directory takes.
      asked = true;
    }
    for (int i = 0; i < d.list.count; ++i) {
      const std::string path = join_path(node.path.data(), entry_name(i).c_str());
      // Giving up at the first failure also keeps the outer loop from reading the same undeletable
      // file for ever.
      if (pc98::dos_delete(path.c_str()) != 0) {
        show(entry_name(i) + " は削除できません");
        d.filter = filter;
        return give_up();
      }
    }
    read_directory(node.path.data());
  }
  d.filter = filter;
  // DOS refuses a directory that still holds anything, sub-directories included; the files are
  // gone by then.
  if (pc98::dos_rmdir(node.path.data()) != 0) {
    show("ディレクトリが削除できません");
    return give_up();
  }
  after_structural_change(origin);
  back_to_tree_caption();
  return 1;
}

int dir_rename(ScreenOrigin origin) {
  DosSideState& d = dos_side();
  set_caption("サブディレクトリ名変更", nullptr);
  const DirNode node = current_node();
  if (is_root(node)) {
    show("ルートディレクトリです");
    back_to_tree_caption();
    return 0;
  }
  const std::string old_name = last_component(node.path.data());
  std::array<char, 13> text{};
  if (!ask(14, 12, text, old_name.c_str(), "新しいディレクトリ名<ESC>中止", upcase_validator)) {
    back_to_tree_caption();
    return 0;
  }
  // The table lists a parent before its children, so the parent is the nearest earlier node one
  // level up. With depths 0, 1, 2, 2 and the current node at index 3, index 2 is passed over and 1
  // is taken.
  int parent = d.current - 1;
  while (parent > 0 && d.nodes[static_cast<size_t>(parent)].depth != node.depth - 1) --parent;
  // An extended FCB with the directory attribute, without which the rename would not find a
  // directory. The old name goes to byte 8 and the new one to byte 24.
  pc98::Fcb fcb{};
  fcb[0] = 0xFF;
  fcb[6] = pc98::dos_attr::kDirectory;
  fcb[7] = static_cast<uint8_t>(tx5().current_drive + 1);
  bool ok = is_plain_name(text.data()) && spread_name(old_name.c_str(), fcb.data() + 8) &&
            spread_name(text.data(), fcb.data() + 24);
  if (ok) {
    // An FCB carries no path: the call works in the drive's current directory, so the parent must
    // be made current first.
    pc98::dos_set_default_drive(tx5().current_drive);
    ok = pc98::dos_chdir(d.nodes[static_cast<size_t>(std::max(parent, 0))].path.data()) == 0 &&
         pc98::dos_fcb_rename(fcb) == 0;
  }
  if (!ok) {
    show("ディレクトリ名の変更ができません");
    back_to_tree_caption();
    return 0;
  }
  after_structural_change(origin);
  back_to_tree_caption();
  return 1;
}

int dir_create(ScreenOrigin origin) {
  set_caption("サブディレクトリ作成", nullptr);
  std::array<char, 13> text{};
  const int ok = ask(kPromptColumn, 12, text, "", "ディレクトリ名を入力して下さい<ESC>中止", create_validator);
  // The validator has already made the directory by now.
  if (ok) after_structural_change(origin);
  back_to_tree_caption();
  return ok;
}

int dir_volume_label(ScreenOrigin) {
  DosSideState& d = dos_side();
  set_caption("ボリュームラベル設定", nullptr);
  std::array<char, 12> text{};
  if (!ask(kPromptColumn, 11, text, d.volume_label.data(), "ボリューム名を入力して下さい<ESC>中止", label_validator)) {
    back_to_tree_caption();
    return 0;
  }
  char old_label[12] = {};
  // The drive counts from 1 for A: here. A failed call is treated as a drive without a label.
  if (pc98::dos_get_volume_label(tx5().current_drive + 1, old_label) != 0) old_label[0] = 0;
  // The old label goes first, as DOS allows one label per disk and would refuse a second.
  if (old_label[0]) {
    pc98::Fcb fcb = label_fcb(old_label);
    pc98::dos_fcb_delete(fcb);
  }
  bool ok = true;
  // An empty text stops at the deletion above and counts as success.
  if (text[0]) {
    pc98::Fcb fcb = label_fcb(text.data());
    ok = pc98::dos_fcb_create(fcb) == 0 && pc98::dos_fcb_close(fcb) == 0;
    if (!ok && old_label[0]) {
      // The drive keeps the label it had.
      pc98::Fcb back = label_fcb(old_label);
      if (pc98::dos_fcb_create(back) == 0) pc98::dos_fcb_close(back);
    }
  }
  back_to_tree_caption();
  if (!ok) {
    show("ボリューム名の設定ができません");
    return 0;
  }
  // Reached only on success, so after a failure the next prompt still offers the former label.
  std::snprintf(d.volume_label.data(), d.volume_label.size(), "%s", text.data());
  return 1;
}

int dir_find(ScreenOrigin origin) {
  DosSideState& d = dos_side();
  set_caption("ファイル探索", nullptr);
  std::array<char, 13> text{};
  // A copy, because find_validator overwrites find_pattern while input_box still holds the initial
  // text.
  const std::array<char, 13> initial = d.find_pattern;
  if (!ask(kPromptColumn, 12, text, initial.data(), "探索するファイル名を入力して下さい<ESC>中止", find_validator)) {
    back_to_tree_caption();
    return 0;
  }
  set_caption("ファイル探索", "発見場所一覧");
  tree_separator(origin, 0);
  const int chosen = pick_result();
  if (chosen < 0) {
    back_to_tree_caption();
    return 0;
  }
  const int h = tx5().list_height;
  d.current = chosen;
  // Keeps top + row equal to the chosen index without a negative top: with a height of 15, node 20
  // gets row 14 and top 6, node 3 gets row 3 and top 0.
  d.tree_row = std::min(chosen, h - 1);
  d.tree_top = chosen - d.tree_row;
  // The search pattern becomes the list's filter; after ESC in the results, both filter and
  // current node stay as they were.
  d.filter = d.find_pattern;
  back_to_tree_caption();
  return 1;
}
