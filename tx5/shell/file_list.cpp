// The DOS file list screen, its records, headings, sorting and selection.
#include "tx5/shell/file_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc98/core/bios.h"
#include "pc98/display/frontend.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/dos_identity.h"
#include "toolkit/help.h"
#include "toolkit/keyboard.h"
#include "toolkit/list_view.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"
#include "tx5/shell/dispatcher.h"
#include "tx5/shell/file_ops.h"
#include "tx5/shell/screens.h"
#include "tx5/shell/viewer.h"

namespace {

constexpr uint8_t kDot = 0xA5;  // "･"
// Stands in the mark byte of an entry whose heading has not been read yet; make_entry sets it and
// read_heading replaces it.
constexpr uint8_t kUnread = 0xFF;
// Directories and volume labels are not in this mask, so the searches bring back files only,
// hidden and system files included.
constexpr uint8_t kFileAttributes =
    pc98::dos_attr::kReadOnly | pc98::dos_attr::kHidden | pc98::dos_attr::kSystem | pc98::dos_attr::kArchive;

struct Format {
  int columns;
  int step;
  int shown;
};
constexpr Format kFormats[3] = {{1, 79, 74}, {2, 40, 32}, {4, 20, 13}};

constexpr const char* kPlainLabels[10] = {"+全選択", "-全解除", "E編集  ", "W形式  ", "T表示  ",
                                          "C複写  ", "D削除  ", "R名変更", "M移動  ", "JDOS\x1CSK"};
constexpr const char* kShiftLabels[10] = {"X実行  ", "Sｼｽﾃﾑ  ", "N新規  ", "F絞込み", "A属性  ",
                                          " 日付  ", " 名前  ", " 拡張子", " サイズ", " 整列無"};
constexpr const char* kCtrlLabels[10] = {"P圧縮  ", "U解凍  ", "O印刷  ", "       ", "       ",
                                         "       ", "       ", "       ", "       ", "       "};
constexpr const char* kGrphLabels[10] = {"1USR1  ", "2USR2  ", "3USR3  ", "4USR4  ", "5USR5  ",
                                         "6USR6  ", "7USR7  ", "8USR8  ", "9USR9  ", "0USR0  "};

const Format& format() { return kFormats[std::clamp(tx5().dos_list_format, 0, 2)]; }

// Writes no NUL and no padding: longer text is cut at the width, shorter text leaves the blanks
// already in the entry.
void put_field(FileEntry& e, int at, const char* text, int width) {
  const int len = std::min(width, static_cast<int>(std::strlen(text)));
  std::memcpy(e.data() + at, text, static_cast<size_t>(len));
}

bool is_program(const FileEntry& e) {
  const char* ext = e.data() + kEntryExt;
  return std::memcmp(ext, "EXE", 3) == 0 || std::memcmp(ext, "COM", 3) == 0 || std::memcmp(ext, "SYS", 3) == 0;
}

std::string trimmed(const char* p, int width) {
  std::string s(p, static_cast<size_t>(width));
  // For a field of blanks find_last_not_of answers npos; adding 1 wraps to 0 and the whole string
  // is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The heading text of a file: the first 27 bytes with its control bytes
// made visible.
void collect_heading(int handle, char* out) {
  std::array<uint8_t, 256> buffer{};
  size_t have = 0, at = 0;
  bool end = false;
  // Hands out one byte at a time and refills the buffer when it is used up. A 1Ah byte, a read
  // error or the end of the file sets end and empties the buffer, so every later call fails too.
  auto next = [&](uint8_t* b) {
    if (at == have) {
      if (end) return false;
      if (pc98::dos_read(handle, buffer.data(), buffer.size(), &have) != 0 || have == 0) {
        end = true;
        have = at = 0;
        return false;
      }
      at = 0;
    }
    *b = buffer[at++];
    if (*b == 0x1A) {
      end = true;
      have = at = 0;
      return false;
    }
    return true;
  };
  int n = 0;
  uint8_t b = 0;
  // The for statement itself carries b over to before, so the continue below does not lose it. In
  // "A", CR, LF, "B" the CR writes the line mark and the LF behind it reaches the branch that
  // skips it, giving A, 1Fh, B.
  for (uint8_t before = 0; n < kHeadingBytes && next(&b); before = b) {
    if (b == '\r' || (b == '\n' && before != '\r')) {
      out[n++] = 0x1F;  // CR LF or a lone LF
    } else if (b == '\t') {
      out[n++] = 0x1C;
    } else if (b == '\n') {
      continue;
    } else if (sjis_lead(b)) {
      uint8_t t = 0;
      // A second byte must exist and lie above 3Fh. If not, the pair is replaced by a two-byte
      // "×", which keeps the heading free of half characters; the byte read as second is used up
      // either way.
      const bool paired = next(&t) && t > 0x3F;
      // With 26 bytes written only one place is left, so a one-byte mark takes it instead of half
      // a character.
      if (n + 2 > kHeadingBytes) {
        out[n++] = 0x1D;  // a character that would not fit whole
        break;
      }
      if (paired) {
        out[n++] = static_cast<char>(b);
        out[n++] = static_cast<char>(t);
      } else {
        out[n++] = static_cast<char>(0x81);  // "×"
        out[n++] = static_cast<char>(0x7E);
      }
    } else if (b < 0x1C) {
      out[n++] = '*';
    } else {
      out[n++] = static_cast<char>(b);
    }
  }
}

// Comparing bytes works because the fields have fixed places and widths. Sizes are right-aligned
// in nine columns, and a blank sorts before a digit, so 9 comes before 10. The 14 bytes of order 1
// take in date, blank and time.
int compare_fields(const FileEntry& a, const FileEntry& b) {
  switch (tx5().sort_order) {
    case 1: return std::memcmp(a.data() + kEntryDate, b.data() + kEntryDate, 14);
    case 2: return std::memcmp(a.data() + kEntryName, b.data() + kEntryName, 12);
    case 3: return std::memcmp(a.data() + kEntrySize, b.data() + kEntrySize, 9);
    case 4: return std::memcmp(a.data() + kEntryExt, b.data() + kEntryExt, 3);
    default: return 0;
  }
}

void clear_window(ScreenOrigin origin) {
  scr_set_attr(attr::kCyan);
  for (int row = origin.row + 2; row <= origin.row + tx5().list_height + 3; ++row) {
    scr_locate(origin.column + 1, row);
    scr_blanks(78);
  }
}

void draw_entry(ScreenOrigin origin, int index, int cell, bool cursor) {
  const Format& f = format();
  FileList& list = dos_side().list;
  // Cells run row by row. In the two-column format cell 5 lies in column 5 % 2 = 1, 40 to the
  // right, and in row 5 / 2 = 2 of the list.
  const int column = origin.column + 1 + (cell % f.columns) * f.step;
  const int row = origin.row + 4 + cell / f.columns;
  const int cell_width = f.columns == 1 ? 78 : f.step - (f.columns == 2 ? 4 : 1);
  // Cells behind the last file are blanked, which removes what a longer list or another scroll
  // position left there.
  if (index >= list.count) {
    scr_set_attr(attr::kCyan);
    scr_locate(column, row);
    scr_blanks(cell_width);
    return;
  }
  FileEntry& e = list.entries[static_cast<size_t>(index)];
  // Only this format shows headings, so files are opened when their row is first drawn and not
  // while the directory is read.
  if (f.columns == 1) read_heading(e);
  char text[96];
  const bool selected = list.selected[static_cast<size_t>(index)] != 0;
  if (selected)
    std::snprintf(text, sizeof text, "%3d %s ", list.number[static_cast<size_t>(index)] % 1000, e.data());
  else
    std::snprintf(text, sizeof text, "    %s ", e.data());
  // The cut may fall short of the width to keep a two-byte character whole; the blanks behind it
  // then cover the old text.
  const int len = text_fit(text, f.shown);
  for (int i = len; i < f.shown; ++i) text[i] = ' ';
  text[f.shown] = 0;
  uint16_t a = selected ? attr::kYellow : attr::kWhite;
  // The cursor adds a bit to the colour instead of replacing it, so a selected file stays yellow
  // under it.
  if (cursor) a = static_cast<uint16_t>(a | 0x04);
  scr_set_attr(a);
  scr_locate(column, row);
  scr_puts(text);
  if (f.columns == 1) {
    scr_locate(origin.column + 75, row);
    // 81h is the first byte of the opening bracket in Shift JIS, so the closing one is drawn only
    // for files whose heading was read. The blanks otherwise wipe a bracket left by another file.
    if (static_cast<uint8_t>(e[kEntryMark]) == 0x81) {
      scr_puts(" 』");
    } else {
      scr_puts("   ");
    }
  }
}

// Waits for a key; while none is waiting the guide follows SHIFT, CTRL and
// GRPH.
KeyCode wait_key_with_guide() {
  constexpr uint8_t kLayers = pc98::kShiftBit | pc98::kCtrlBit | pc98::kGrphBit;
  uint8_t shown = 0;
  for (;;) {
    // An answer equal to the layer already shown means that a key ended the wait; a different one
    // means that SHIFT, CTRL or GRPH changed and the guide must follow.
    const uint8_t s = pc98::kbd_wait_key_or_shift(shown, kLayers) & kLayers;
    if (s == shown) break;  // a key is waiting
    list_draw_guide(s);
    shown = s;
  }
  const KeyCode k = kbd_get();
  if (shown) list_draw_guide(0);
  return k;
}

// The view over the list; the DOS list's moves keep what they scrolled past
// the end, and ROLL UP goes on to a blank last row.
ListView list_view() {
  // Built anew for each use, so it takes the current format and file count, while its moves act on
  // the list_top and list_cursor of the shared state.
  DosSideState& d = dos_side();
  return ListView({format().columns, tx5().list_height, d.list.count}, d.list_top, d.list_cursor,
                  {.overshoot_scrolls = true, .roll_to_blank_row = true});
}

// Choosing the active order again turns its direction round, and a new order starts ascending.
// Order 0 leaves the direction flag alone, since sort_list returns before using it.
void set_sort(int order) {
  Tx5State& s = tx5();
  if (order == 0) {
    s.sort_order = 0;
  } else if (s.sort_order == order) {
    s.sort_descending = !s.sort_descending;
  } else {
    s.sort_order = order;
    s.sort_descending = 0;
  }
}

void select_all() {
  FileList& list = dos_side().list;
  // Files already selected keep their numbers; the others are numbered after them in list order.
  for (int i = 0; i < list.count; ++i) select_entry(i);
}

void deselect_all() {
  FileList& list = dos_side().list;
  list.selected.fill(0);
  list.number.fill(0);
  list.selected_count = 0;
}

bool letter_is(KeyCode k, char upper) {
  const char ch = static_cast<char>(k & 0xFF);
  return (k & 0xFF) >= 'A' && (ch == upper || ch == upper + 32);
}

}  // namespace

// --- Records ---

FileEntry make_entry(const char* name, uint32_t size, uint16_t date, uint16_t time, uint8_t attributes) {
  // The entry is one line of text with blanks between fixed fields, closed by a NUL in its last
  // byte. Sorting, drawing and the field editor rely on these places.
  FileEntry e;
  e.fill(' ');
  e[kEntryBytes - 1] = 0;
  const char* dot = std::strchr(name, '.');
  const int base_len = dot ? static_cast<int>(dot - name) : static_cast<int>(std::strlen(name));
  std::memcpy(e.data(), name, static_cast<size_t>(std::min(base_len, 8)));
  // The dot stands at byte 8 even for a name without extension; entry_name drops it again.
  e[8] = '.';
  if (dot) put_field(e, kEntryExt, dot + 1, 3);
  char text[32];
  std::snprintf(text, sizeof text, "%9ld", static_cast<long>(size));
  put_field(e, kEntrySize, text, 9);
  // A DOS date keeps the years since 1980 in the top seven bits, then four bits of month and five
  // of day: 5A21h is year 45, month 1, day 1 and shows as 25/01/01. A month above 12 shows as 00.
  int year = 1980 + (date >> 9), month = (date >> 5) & 0x0F, day = date & 0x1F;
  if (month > 12) month = 0;
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", year % 100, month, day);
  put_field(e, kEntryDate, text, 8);
  // A DOS time has five bits of hour, six of minute and the seconds, which are not shown: 6BC0h
  // gives 13:30.
  int hour = time >> 11, minute = (time >> 5) & 0x3F;
  if (hour > 24) hour = 0;
  if (minute > 60) minute = 0;
  std::snprintf(text, sizeof text, "%2d:%02d", hour, minute);
  put_field(e, kEntryTime, text, 5);
  // The order is that of the letters in kTemplateDos, not that of the bits in the attribute byte.
  // The field editor toggles these positions, so both must change together.
  const uint8_t bits[4] = {pc98::dos_attr::kReadOnly, pc98::dos_attr::kArchive, pc98::dos_attr::kSystem,
                           pc98::dos_attr::kHidden};
  const char letters[4] = {'R', 'A', 'S', 'H'};
  for (int i = 0; i < 4; ++i)
    e[static_cast<size_t>(kEntryAttr + i)] = (attributes & bits[i]) ? letters[i] : static_cast<char>(kDot);
  e[kEntryMark] = static_cast<char>(kUnread);
  return e;
}

void read_heading(FileEntry& e) {
  // Each entry is read once. An entry made anew by read_directory or refresh_entry carries the
  // unread mark again, and so its heading is read afresh.
  if (static_cast<uint8_t>(e[kEntryMark]) != kUnread) return;
  char* heading = e.data() + kEntryHeading;
  // collect_heading writes only as many bytes as it finds and does not pad, so a short file needs
  // the blanks beforehand.
  std::memset(heading, ' ', kHeadingBytes);
  auto marks = [&](const char* open, const char* close) {
    std::memcpy(e.data() + kEntryMark, open, 2);
    std::memcpy(e.data() + kEntryClose, close, 2);
  };
  // Programs are not opened; their heading stays blank and the mark only records that they are
  // done.
  if (is_program(e)) {
    marks("  ", "  ");
    return;
  }
  std::string name = trimmed(e.data(), 8);
  std::string ext = trimmed(e.data() + kEntryExt, 3);
  if (!ext.empty()) name += "." + ext;
  const std::string path =
      join_path(dos_side().nodes[static_cast<size_t>(dos_side().current)].path.data(), name.c_str());
  int handle = -1;
  if (pc98::dos_open(path.c_str(), pc98::kOpenRead, &handle) != 0) {
    std::memcpy(heading, "------ アクセス不可 -------", kHeadingBytes);
    marks(" -", "- ");
    return;
  }
  collect_heading(handle, heading);
  pc98::dos_close(handle);
  marks("『", "』");
}

// --- Reading and sorting ---

void read_directory(const char* path) {
  DosSideState& d = dos_side();
  FileList& list = d.list;
  // Selection flags and numbers belong to list positions, which mean nothing once the files are
  // read again.
  deselect_all();
  list.count = 0;
  char label[12] = {};
  // DOS counts drives from 1 for A: here, while current_drive counts from 0. The dot DOS puts into
  // a label is left out, and when the call fails the former label stays.
  if (pc98::dos_get_volume_label(tx5().current_drive + 1, label) == 0) {
    int j = 0;
    for (const char* p = label; *p && j < 11; ++p)
      if (*p != '.') d.volume_label[static_cast<size_t>(j++)] = *p;
    d.volume_label[static_cast<size_t>(j)] = 0;
  }
  // A filter names files of this directory only.
  if (std::strpbrk(d.filter.data(), "\\:/")) return;
  const std::string pattern = join_path(path, d.filter.data());
  pc98::FindData f;
  // Reading stops at the list's limit, and files beyond it do not appear.
  for (int r = pc98::dos_find_first(pattern.c_str(), kFileAttributes, &f); r == 0 && list.count < list.limit;
       r = pc98::dos_find_next(&f)) {
    list.entries[static_cast<size_t>(list.count++)] =
        make_entry(f.name.data(), f.size, f.stamp.date, f.stamp.time, f.attribute);
  }
}

bool refresh_entry(int i) {
  FileList& list = dos_side().list;
  if (i < 0 || i >= list.count) return false;
  pc98::FindData f;
  if (pc98::dos_find_first(entry_path(i).c_str(), kFileAttributes, &f) != 0) return false;
  // Only the text of the entry is replaced: its position, selection and number stay, even if the
  // new date or size would sort it elsewhere. When the file is not found the old entry is kept and
  // the answer is false.
  list.entries[static_cast<size_t>(i)] = make_entry(f.name.data(), f.size, f.stamp.date, f.stamp.time, f.attribute);
  return true;
}

void reread_keeping_places() {
  DosSideState& d = dos_side();
  FileList& list = d.list;
  // Positions change with the reread, so selection and cursor are remembered by name. The names
  // are collected in the order of their numbers and selected again in that order; if the second of
  // three files is gone, the third becomes number 2.
  std::vector<std::string> selected;
  for (int n = 1; n <= list.selected_count; ++n)
    if (const int i = selection_at(n); i >= 0) selected.push_back(entry_name(i));
  const std::string cursor = d.list_cursor < list.count ? entry_name(d.list_cursor) : std::string();
  read_and_sort();
  const auto index_of = [&](const std::string& name) {
    for (int i = 0; i < list.count; ++i)
      if (entry_name(i) == name) return i;
    return -1;
  };
  // A name no longer listed gives -1, which select_entry ignores.
  for (const std::string& name : selected) select_entry(index_of(name));
  if (const int i = index_of(cursor); i >= 0) list_view().place_cursor(i);
}

const char* sort_name() { return sort_caption(); }

// Moves the entries but not the selected and number arrays, so it may run only while nothing is
// selected. read_and_sort keeps to this by reading the directory first, which clears the
// selection.
void sort_list() {
  FileList& list = dos_side().list;
  if (tx5().sort_order == 0) return;
  const bool descending = tx5().sort_descending != 0;
  // Files with equal fields keep the order DOS delivered them in. Descending order swaps the
  // operands instead of negating the result, so equal files still compare as not less, which the
  // sort requires.
  std::stable_sort(list.entries.begin(), list.entries.begin() + list.count,
                   [&](const FileEntry& a, const FileEntry& b) {
                     return descending ? compare_fields(b, a) < 0 : compare_fields(a, b) < 0;
                   });
}

void read_and_sort() {
  ui_title_bar(tx5().caption, sort_name());
  DosSideState& d = dos_side();
  read_directory(d.nodes[static_cast<size_t>(d.current)].path.data());
  sort_list();
}

// Turns the padded fields back into a DOS name: "README", two blanks and a blank extension become
// "README." and then "README".
std::string entry_name(int i) {
  const FileEntry& e = dos_side().list.entries[static_cast<size_t>(i)];
  std::string name = trimmed(e.data(), 8) + "." + trimmed(e.data() + kEntryExt, 3);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

std::string entry_path(int i) {
  const DosSideState& d = dos_side();
  return join_path(d.nodes[static_cast<size_t>(d.current)].path.data(), entry_name(i).c_str());
}

// --- Selection ---

void select_entry(int i) {
  FileList& list = dos_side().list;
  // Refusing files already selected keeps the numbers running from 1 to selected_count without gap
  // or repeat; refusing bad indices lets callers pass the -1 of a failed search.
  if (i < 0 || i >= list.count || list.selected[static_cast<size_t>(i)]) return;
  list.selected[static_cast<size_t>(i)] = 0xFF;
  list.number[static_cast<size_t>(i)] = ++list.selected_count;
}

void deselect_entry(int i) {
  FileList& list = dos_side().list;
  if (i < 0 || i >= list.count || !list.selected[static_cast<size_t>(i)]) return;
  const int n = list.number[static_cast<size_t>(i)];
  list.selected[static_cast<size_t>(i)] = 0;
  list.number[static_cast<size_t>(i)] = 0;
  // Closes the gap: with files numbered 1, 2 and 3, taking out number 2 turns 3 into 2, so that
  // the operations can go through the numbers in turn.
  for (int j = 0; j < list.count; ++j)
    if (list.selected[static_cast<size_t>(j)] && list.number[static_cast<size_t>(j)] > n)
      --list.number[static_cast<size_t>(j)];
  --list.selected_count;
}

// Reads the flag before a range check is made, so the index must already be valid.
void select_toggle(int i) {
  if (dos_side().list.selected[static_cast<size_t>(i)])
    deselect_entry(i);
  else
    select_entry(i);
}

// Looks up the file that was selected as the given number; calling it for 1 to selected_count
// visits the files in the order they were chosen. Answers -1 when no file has the number.
int selection_at(int number) {
  const FileList& list = dos_side().list;
  for (int j = 0; j < list.count; ++j)
    if (list.selected[static_cast<size_t>(j)] && list.number[static_cast<size_t>(j)] == number) return j;
  return -1;
}

// --- Drawing ---

void list_draw_guide(uint8_t shift) {
  // With several keys held SHIFT wins over CTRL, and CTRL over GRPH.
  if (shift & pc98::kShiftBit)
    ui_fkey_line(kShiftLabels);
  else if (shift & pc98::kCtrlBit)
    ui_fkey_line(kCtrlLabels);
  else if (shift & pc98::kGrphBit)
    ui_fkey_line(kGrphLabels);
  else
    ui_fkey_line(kPlainLabels);
}

void list_draw_header(ScreenOrigin origin) {
  const DosSideState& d = dos_side();
  scr_set_attr(attr::kCyan);
  scr_locate(origin.column + 1, origin.row + 2);
  scr_puts("ディレクトリ名 : ");
  // The backslash of a root path is taken off because one is added below for every path: "A:\"
  // becomes "A:\*.*" and "A:\DIR" becomes "A:\DIR\*.*".
  std::string path = d.nodes[static_cast<size_t>(d.current)].path.data();
  while (!path.empty() && (path.back() == ' ' || (path.back() == '\\' && path.size() == 3))) path.pop_back();
  path += "\\";
  path += d.filter.data();
  const int first = origin.column + 1 + 17;
  scr_set_attr(attr::kWhite);
  scr_locate(first, origin.row + 2);
  scr_blanks(79 - first);
  // The same width that was just blanked: from an origin at column 0 the path starts at column 18
  // and gets 61 bytes, without cutting a two-byte character.
  path.resize(static_cast<size_t>(text_fit(path.c_str(), 78 - first + 1)));
  scr_locate(first, origin.row + 2);
  scr_puts(path.c_str());

  scr_set_attr(attr::kCyan);
  scr_locate(origin.column + 53, origin.row + 1);
  scr_puts("    ファイル数 :         ");
  char number[24];
  if (d.list.selected_count) {
    std::snprintf(number, sizeof number, "(%3d)/%3d", d.list.selected_count, d.list.count);
  } else {
    std::snprintf(number, sizeof number, "%3d", d.list.count);
  }
  // Right-aligned, so that the last digit stands in column 77 of the window with or without the
  // selected count.
  scr_locate(origin.column + 78 - static_cast<int>(std::strlen(number)), origin.row + 1);
  scr_puts(number);
}

void list_draw(ScreenOrigin origin) {
  const DosSideState& d = dos_side();
  const Format& f = format();
  const int cells = f.columns * tx5().list_height;
  for (int c = 0; c < cells; ++c) draw_entry(origin, d.list_top + c, c, d.list_top + c == d.list_cursor);
  list_draw_header(origin);
}

// --- The screen ---

namespace {

void show_target_line() {
  draw_direction_header();  // the title bar covered it
  scr_set_attr(attr::kWhiteReverse);
  scr_locate(0, kRowMessage);
  scr_blanks(80);
  scr_locate(0, kRowMessage);
  scr_puts("受け側の内容を確認してリターンを押して下さい. <ESC>中止");
}

void reset_filter() { std::snprintf(dos_side().filter.data(), dos_side().filter.size(), "*.*"); }

// The empty list waits for RET or ESC.
int empty_list(ScreenOrigin origin) {
  clear_window(origin);
  list_draw_header(origin);
  scr_set_attr(attr::kWhite);
  scr_locate(origin.column + 1, origin.row + 4);
  scr_puts("ファイルがありません");
  for (;;) {
    const KeyCode k = kbd_get();
    if (k == key::kRet || k == key::kEsc) {
      // An empty directory is a valid destination, so in target mode RET accepts it and ESC
      // refuses it. In normal mode both keys lead back to the tree.
      if (!tx5().normal_mode) return k == key::kRet ? kScreenEnd : kScreenRet;
      reset_filter();
      return kScreenEsc;
    }
  }
}

// SPACE, INS, DEL and the keypad's + and -; false for other keys.
bool selection_key(KeyCode k) {
  DosSideState& d = dos_side();
  FileList& list = d.list;
  switch (k) {
    case key::kSpace:
      select_toggle(d.list_cursor);
      // Stepping on after each toggle lets repeated SPACE select a run of files.
      list_view().move(ListMove::kForward);
      return true;
    case key::kIns:
      for (int i = d.list_cursor; i < list.count; ++i) select_entry(i);
      return true;
    case key::kDel:
      for (int i = d.list_cursor; i < list.count; ++i) deselect_entry(i);
      return true;
    case key::kPadPlus:
      select_all();
      list_view().move(ListMove::kFirst);
      return true;
    case key::kPadMinus:
      deselect_all();
      list_view().move(ListMove::kFirst);
      return true;
    default: return false;
  }
}

void next_format(ScreenOrigin origin) {
  Tx5State& s = tx5();
  s.dos_list_format = (s.dos_list_format + 1) % 3;
  // The list is read again, so a change of format drops the selection and marks the headings
  // unread.
  read_and_sort();
  list_view().move(ListMove::kFirst);
  clear_window(origin);
}

void show_cursor_file(ScreenOrigin origin) {
  scr_save_page();
  view_file(origin, entry_path(dos_side().list_cursor).c_str(), nullptr);
  scr_restore_page();
  ui_title_bar(tx5().caption, sort_name());
}

// The function keys and letters of the operations, sorting and display
// format; true when the key leaves the list.
bool operation_key(ScreenOrigin origin, KeyCode k) {
  const auto to_first = [] { list_view().move(ListMove::kFirst); };
  if (k == key::f(1)) {
    select_all();
    to_first();
  } else if (k == key::f(2)) {
    deselect_all();
    to_first();
  } else if (k == key::f(3) || letter_is(k, 'E'))
    op_edit(origin);
  else if (k == key::f(4) || letter_is(k, 'W'))
    next_format(origin);
  else if (k == key::f(5) || letter_is(k, 'T'))
    show_cursor_file(origin);
  else if (k == key::f(6) || letter_is(k, 'C'))
    op_copy(origin, kCopyModeCopy);
  else if (k == key::f(7) || letter_is(k, 'D')) {
    // The cursor goes to the first file only when the operation reports a nonzero answer;
    // otherwise it stays.
    if (op_delete(origin)) to_first();
  } else if (k == key::f(8) || letter_is(k, 'R'))
    op_rename(origin);
  else if (k == key::f(9) || letter_is(k, 'M'))
    op_copy(origin, kCopyModeMove);
  else if (k == key::f(10) || letter_is(k, 'J'))
    op_convert(origin);
  else if (k == key::shift_f(1))
    op_run_program(origin);
  else if (k == key::shift_f(2))
    op_dos_shell(origin);
  else if (k == key::shift_f(3))
    op_new_file(origin);
  else if (k == key::shift_f(4))
    op_filter(origin);
  else if (k == key::shift_f(5))
    op_attributes(origin);
  else if (k >= key::shift_f(6) && k <= key::shift_f(10)) {
    // Follows the labels of the shifted keys: date, name, extension, size, unsorted. The position
    // comes from the high byte of the key code, so SHIFT+F8 is index 2 and gives order 4, the
    // extension.
    static constexpr int kOrders[5] = {1, 2, 4, 3, 0};
    set_sort(kOrders[(k >> 8) - (key::shift_f(6) >> 8)]);
    // Reading again instead of sorting in place brings back the directory's own order for order 0,
    // and clears the selection, which sort_list would not carry along.
    read_and_sort();
  } else if (letter_is(k, 'L')) {
    return true;
  }
  return false;
}

}  // namespace

int file_list_screen(ScreenOrigin origin) {
  Tx5State& s = tx5();
  DosSideState& d = dos_side();
  // The directory must have been read before the call; only the cursor is reset here.
  d.list_top = d.list_cursor = 0;
  clear_window(origin);
  if (s.normal_mode)
    list_draw_guide(0);
  else
    show_target_line();
  for (;;) {
    // Tested on every pass, because a deletion or a new filter can empty the list while the screen
    // is open.
    if (d.list.count == 0) return empty_list(origin);
    // Brings cursor and scroll position back within the list before drawing, since an operation
    // may have shortened it.
    list_view().fit();
    list_draw(origin);
    const KeyCode k = s.normal_mode ? wait_key_with_guide() : kbd_get();
    // In target mode the list is only there to be looked at: RET accepts the destination, ESC
    // refuses it, and other keys are ignored, cursor keys included.
    if (!s.normal_mode) {
      if (k == key::kRet) return kScreenEnd;
      if (k == key::kEsc) return kScreenRet;
      continue;
    }
    if (k == key::kEsc || k == key::kTab) {
      reset_filter();
      return kScreenEsc;
    }
    // Moves and selections go straight to the next drawing, which overwrites the cells in place;
    // only operations continue to the clearing at the end of the loop.
    if (const auto move = list_move_of(k, true, true)) {
      list_view().move(*move);
      continue;
    }
    if (selection_key(k)) continue;
    if (k == key::kHelp) {
      draw_list_frame(origin, 0);
      help_dos_list();
      draw_list_frame(origin, 0xFF);
      continue;
    }
    if (operation_key(origin, k)) {
      reset_filter();
      return kScreenEsc;
    }
    list_draw_guide(0);  // operations use the function-key row for their messages
    clear_window(origin);
  }
}
