// The SK file list screen and the SK side entry.
#include "tx5/skside/sk_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pc98/core/bios.h"
#include "pc98/dos/dos.h"
#include "skfloppy/commands.h"
#include "skfloppy/disk.h"
#include "toolkit/env.h"
#include "toolkit/help.h"
#include "toolkit/keyboard.h"
#include "toolkit/list_view.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"
#include "tx5/shell/child_program.h"
#include "tx5/shell/dispatcher.h"
#include "tx5/shell/screens.h"
#include "tx5/shell/start_dir.h"
#include "tx5/skside/sk_labels.h"
#include "tx5/skside/sk_operations.h"

namespace {

constexpr char kDot = static_cast<char>(0xA5);  // "･"
constexpr const char* kTargetLine = "受け側の内容を確認してリターンを押して下さい. <ESC>中止";
constexpr const char* kNoFiles = "ファイルがありません";

// Ten labels for f･1 to f･10, each seven columns wide. The last one is split in two literals
// because a hex escape takes every hex digit after it: in one piece, the D of DOS would become
// part of the escape.
constexpr const char* kLabelsPlain[10] = {"+全選択",
                                          "-全解除",
                                          "E編集  ",
                                          "W形式  ",
                                          "T表示  ",
                                          "C複写  ",
                                          "D削除  ",
                                          "R名変更",
                                          "M移動  ",
                                          "JSK\x1C"
                                          "DOS"};
constexpr const char* kLabelsShift[10] = {"Vラベル", "I種別  ", "N新規  ", "P印刷  ", "A属性  ",
                                          " 日付  ", " 名前  ", " サイズ", " 整列無", "K文字数"};
constexpr const char* kLabelsCtrl[10] = {"S書込み", "U復活  ", "       ", "       ", "       ",
                                         "       ", "       ", "       ", "       ", "       "};
constexpr const char* kLabelsGrph[10] = {"       ", "       ", "       ", "       ", "       ",
                                         "       ", "       ", "       ", "       ", "       "};

// The raw ten name bytes of each entry, for finding its label again; the
// entry text itself is made fit for the screen.
std::array<skfloppy::SkName, kSkEntryMax>& entry_names() { return sk_list().names; }

// The same cylinder 0 image that the label operations change, so a rebuild after one of them shows
// its result without reading the floppy.
skfloppy::IndexImage image() { return skfloppy::shared_index_image(); }

char current_letter() { return static_cast<char>('A' + tx5().current_drive); }

// Label bytes shown in the list: control bytes would end or garble the
// text, so they show as "*".
char shown(uint8_t c) { return c < 0x20 ? '*' : static_cast<char>(c); }

void put_at(int column, int row, uint16_t attribute, const char* text) {
  scr_set_attr(attribute);
  scr_locate(column, row);
  scr_puts(text);
}

int rows() { return tx5().list_height; }

// Compares the low byte of the key code alone, in either case: for upper 'E' both "E" and "e"
// match.
bool is_letter(uint16_t k, char upper) {
  const char c = static_cast<char>(k & 0xFF);
  return c == upper || c == static_cast<char>(upper - 'A' + 'a');
}

}  // namespace

SkListState& sk_list() {
  static SkListState state;
  return state;
}

// Columns per row, screen columns from one cell to the next, and entry bytes shown. Format 1 gives
// two cells 40 apart with 33 bytes each, format 2 four cells 20 apart with 12 bytes, any other
// value one cell with 74. Shown plus the 4 columns of the selection number must stay below the
// pitch, or a cell runs into its neighbour.
SkFormat sk_format_of(int format) {
  switch (format) {
    case 1: return {2, 4 + 72 / 2, 33};
    case 2: return {4, 1 + 78 / 4, 12};
    default: return {1, 1 + 78 / 1, 74};
  }
}

const char* sk_sort_caption() { return sort_caption(); }

// --- Selection ---

void sk_clear_marks() {
  SkListState& l = sk_list();
  l.marks.fill(SkMark{});
  l.selected_count = 0;
}

// Gives the file the next selection number. The numbers in use always run from 1 to selected_count
// without a gap. An index outside the list, -1 included, or a file already selected changes
// nothing, and on_selection relies on that for names it no longer finds.
void sk_select(int index) {
  SkListState& l = sk_list();
  if (index < 0 || index >= l.count || l.marks[static_cast<size_t>(index)].selected) return;
  l.marks[static_cast<size_t>(index)] = {0xFF, static_cast<uint16_t>(++l.selected_count)};
}

void sk_deselect(int index) {
  SkListState& l = sk_list();
  if (index < 0 || index >= l.count) return;
  SkMark& m = l.marks[static_cast<size_t>(index)];
  if (!m.selected) return;
  const uint16_t gone = m.number;
  m = SkMark{};
  // Closes the gap the number leaves: with 1, 2 and 3 given out, taking back 2 turns 3 into 2 and
  // the count becomes 2, so the next file selected gets 3 again.
  for (SkMark& other : l.marks)
    if (other.selected && other.number > gone) --other.number;
  --l.selected_count;
}

// Callers walk the selection in the order it was made by asking for 1 to selected_count; -1 when
// no file holds the number.
int sk_index_of_number(int number) {
  const SkListState& l = sk_list();
  for (int i = 0; i < l.count; ++i)
    if (l.marks[static_cast<size_t>(i)].selected && l.marks[static_cast<size_t>(i)].number == number) return i;
  return -1;
}

// --- Names ---

skfloppy::SkName sk_entry_name(int index) { return entry_names()[static_cast<size_t>(index)]; }

std::string sk_entry_display_name(int index) { return skfloppy::display_name(sk_entry_name(index)); }

// Whether a label name can be handed on as one DOS file name: not empty, no control byte, no path
// or wildcard character, and not dots alone such as "..". Blanks are let through, which the caller
// has to allow for when it builds arguments.
bool sk_safe_dos_name(std::string_view name) {
  if (name.empty()) return false;
  bool only_dots = true;
  for (size_t i = 0; i < name.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(name[i]);
    if (sjis_lead(c) && i + 1 < name.size()) {
      // A trail byte may be 5Ch ("\"): a whole two-byte character is safe.
      ++i;
      only_dots = false;
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') return false;
    if (c != '.') only_dots = false;
  }
  return !only_dots;
}

// --- Building and sorting ---

void SkBuildList() {
  SkListState& l = sk_list();
  l.count = 0;
  l.used_total = 0;
  sk_clear_marks();
  const auto img = image();
  skfloppy::VolumeLabel vol(img);
  for (int i = 0; i < 6; ++i) l.volume_name[static_cast<size_t>(i)] = shown(vol.bytes()[static_cast<size_t>(4 + i)]);
  l.volume_name[6] = '\0';
  for (int i = 0; i < 4; ++i) l.data_type[static_cast<size_t>(i)] = shown(vol.bytes()[static_cast<size_t>(37 + i)]);
  l.data_type[4] = '\0';

  for (int s = 0; s < skfloppy::kSlotCount; ++s) {
    skfloppy::LabelSlot slot(img, s);
    if (!slot.is_file()) continue;
    // A slot 0 label named DATA is not listed and its extent does not count as used space.
    if (s == 0 && slot.field(skfloppy::label::kName, 8) == "DATA    ") continue;
    const auto r = slot.bytes();
    SkEntry& e = l.entries[static_cast<size_t>(l.count)];
    // Blanks first, so that the positions not set below, such as 11 and 16, separate the parts of
    // the line.
    e.fill(' ');
    for (int i = 0; i < 8; ++i) e[static_cast<size_t>(i)] = shown(r[static_cast<size_t>(5 + i)]);
    const bool no_ext = r[13] == ' ' && r[14] == ' ';
    // The dash stands only before an extension: name "ABC" with "01" shows as "ABC     -01", and
    // without one bytes 8 to 10 stay blank.
    e[8] = no_ext ? ' ' : '-';
    e[9] = shown(r[13]);
    e[10] = shown(r[14]);
    e[12] = '(';
    e[13] = shown(r[15]);
    e[14] = shown(r[16]);
    e[15] = ')';
    for (int i = 0; i < 4; ++i) {
      const uint8_t a = r[static_cast<size_t>(17 + i)];
      // A blank attribute shows as a dot, so that its place in the row of four stays visible.
      e[static_cast<size_t>(17 + i)] = a == ' ' ? kDot : shown(a);
    }
    const int64_t size = slot.extent_bytes();
    char date[9] = {shown(r[47]), shown(r[48]), '/', shown(r[49]), shown(r[50]), '/', shown(r[51]), shown(r[52]), '\0'};
    std::memcpy(e.data() + sk_entry::kDate, date, 8);
    char digits[16];
    // Right-aligned in seven places, which lets SkSortList compare sizes as text: "    512" comes
    // before "   1024" because a blank is less than a digit.
    std::snprintf(digits, sizeof digits, "%7lu", static_cast<unsigned long>(size));
    std::memcpy(e.data() + sk_entry::kSize, digits, 7);
    // FFh means that no preview has been fetched yet; sk_load_preview does that when the row is
    // first drawn. A rebuild therefore drops every preview.
    e[sk_entry::kPreviewMark] = static_cast<char>(0xFF);
    e[sk_entry::kPreviewMark + 1] = static_cast<char>(0xFF);
    e[sk_entry::kEnd] = '\0';
    // The slot travels with the entry through sorting, and SkWriteDisplayOrder reads it to find
    // the label behind each row.
    e[sk_entry::kSlot] = static_cast<char>(s);
    entry_names()[static_cast<size_t>(l.count)] = slot.name();
    l.used_total += size;
    ++l.count;
  }
}

// Always starts from a new build in slot order, so the selection is gone afterwards and marks need
// no sorting. Sort order 0, or any value outside 1 to 3, leaves the slot order.
void SkSortList() {
  Tx5State& s = tx5();
  ui_title_bar(s.caption, sk_sort_caption());
  draw_direction_header();  // the title bar's product string covered it
  SkBuildList();
  if (s.sort_order < 1 || s.sort_order > 3) return;
  // The key is a stretch of the entry's own text: 1 the date, 2 the first eight name bytes, 3 the
  // size.
  int offset = 0, length = 8;
  if (s.sort_order == 1) offset = sk_entry::kDate;
  if (s.sort_order == 3) offset = sk_entry::kSize, length = 7;
  SkListState& l = sk_list();
  // Entries and their raw names move together.
  std::vector<int> order(static_cast<size_t>(l.count));
  for (int i = 0; i < l.count; ++i) order[static_cast<size_t>(i)] = i;
  const bool descending = s.sort_descending != 0;
  // Sorts indices instead of entries, so that one order can be applied to both arrays. Equal keys
  // answer false in both directions, as std::sort demands, and files with equal keys come out in
  // no fixed order.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const int c = std::memcmp(l.entries[static_cast<size_t>(a)].data() + offset,
                              l.entries[static_cast<size_t>(b)].data() + offset, static_cast<size_t>(length));
    return descending ? c > 0 : c < 0;
  });
  // Copies to read from, since the loop below writes over the originals: with order {2, 0, 1}, row
  // 0 is overwritten before row 1 asks for it.
  const auto entries = l.entries;
  const auto names = entry_names();
  for (int i = 0; i < l.count; ++i) {
    l.entries[static_cast<size_t>(i)] = entries[static_cast<size_t>(order[static_cast<size_t>(i)])];
    entry_names()[static_cast<size_t>(i)] = names[static_cast<size_t>(order[static_cast<size_t>(i)])];
  }
}

// --- Previews ---

namespace {

// The work file set in the state wins; else the name is made for the work drive of the environment
// record, with A when that is not a capital letter.
std::string work_file() {
  const auto& w = tx5().sk_work_file;
  if (w[0]) return std::string(w.data());
  const char drive = env_record().work_drive[0];
  return skfloppy::sk_work_file1(drive >= 'A' && drive <= 'Z' ? drive : 'A');
}

// The opening text of the work file in the rules of the DOS list's
// heading, 29 bytes.
bool read_preview(const std::string& path, char* out) {
  int handle = -1;
  if (pc98::dos_open(path.c_str(), pc98::kOpenRead, &handle) != 0) return false;
  std::array<uint8_t, 128> buf{};
  size_t got = 0;
  pc98::dos_read(handle, buf.data(), buf.size(), &got);
  pc98::dos_close(handle);
  constexpr int kN = sk_entry::kPreviewBytes;
  int o = 0;
  for (size_t i = 0; i < got && o < kN; ++i) {
    const uint8_t c = buf[i];
    if (c == 0x1A) break;
    // A CR puts out the one line end mark and the LF after it is passed over below, so "A" CR LF
    // "B" takes three places. An LF gives a mark of its own only when no CR stands before it.
    if (c == '\r' || (c == '\n' && (i == 0 || buf[i - 1] != '\r'))) {
      out[o++] = 0x1F;  // CR LF or a lone LF
      continue;
    }
    if (c == '\n') continue;
    if (c == '\t') {
      out[o++] = 0x1C;
      continue;
    }
    if (sjis_lead(c)) {
      // A two-byte character that would need a thirtieth byte is not split; the last place is
      // filled with 1Dh instead.
      if (o + 2 > kN) {
        while (o < kN) out[o++] = 0x1D;
        break;
      }
      // The trail byte must lie above 3Fh and within the bytes read. Otherwise the pair is
      // replaced by a two-byte sign, which keeps the bytes that follow from being paired wrongly
      // on the screen.
      if (i + 1 < got && buf[i + 1] > 0x3F) {
        out[o++] = static_cast<char>(c);
        out[o++] = static_cast<char>(buf[++i]);
      } else {
        out[o++] = static_cast<char>(0x81);  // "×"
        out[o++] = static_cast<char>(0x7E);
        if (i + 1 < got) ++i;
      }
      continue;
    }
    out[o++] = c < 0x1C ? '*' : static_cast<char>(c);
  }
  return true;
}

}  // namespace

// Fetches the opening text of one file by converting it into the work file and reading that back.
// It costs a run of another program, so it is done once for each entry between two rebuilds.
void sk_load_preview(int index) {
  SkListState& l = sk_list();
  if (index < 0 || index >= l.count) return;
  SkEntry& e = l.entries[static_cast<size_t>(index)];
  if (static_cast<uint8_t>(e[sk_entry::kPreviewMark]) != 0xFF) return;
  // Taking the FFh away before the work starts means that a conversion that fails is not tried
  // again at each redraw; the blanks simply stay as the preview.
  std::memset(e.data() + sk_entry::kPreviewMark, ' ', 2);
  std::memset(e.data() + sk_entry::kPreview, ' ', sk_entry::kPreviewBytes);
  std::memset(e.data() + sk_entry::kPreviewClose, ' ', 2);
  // With this setting the list shows neither preview nor brackets, and no program is run.
  if (env_record().sk_list_header == 1) return;

  const std::string name = sk_entry_display_name(index);
  if (sk_safe_dos_name(name)) {
    const std::string path = work_file();
    // An old work file must not pass for this file's text.
    const int work_drive = path[0] >= 'A' && path[0] <= 'Z' ? path[0] - 'A' : -1;
    if (work_drive >= 0 && pc98::dos_drive_ready(work_drive)) pc98::dos_delete(path.c_str());
    const std::string line = skfloppy::sk2_pc_quiet_line(current_letter(), name, path[0], skfloppy::kPreviewLimit);
    // "S: NAME WORK LIMIT": the name between the first and the last two
    // words stays one argument even when it holds a blank ("AB- 1").
    std::vector<std::string> args;
    // For "A: AB- 1 X 9" the blanks found are at 2, 8 and 10, so the name is the five characters
    // from 3 on, "AB- 1". A line with too few words leaves args empty and nothing is run.
    const size_t first = line.find(' ');
    const size_t last = line.rfind(' ');
    const size_t before_last = last == std::string::npos ? last : line.rfind(' ', last - 1);
    if (first != std::string::npos && before_last != std::string::npos && before_last > first) {
      args = {line.substr(0, first), line.substr(first + 1, before_last - first - 1),
              line.substr(before_last + 1, last - before_last - 1), line.substr(last + 1)};
    }
    if (!args.empty()) run_child_program("TXSK2PC", args);
    read_preview(path, e.data() + sk_entry::kPreview);
  }
  std::memcpy(e.data() + sk_entry::kPreviewMark, "【", 2);
  std::memcpy(e.data() + sk_entry::kPreviewClose, "】", 2);
}

// --- Drawing ---

void sk_draw_count(ScreenOrigin o) {
  const SkListState& l = sk_list();
  put_at(o.column + 58, o.row + 1, attr::kCyan, "ファイル数 :        ");
  char text[24];
  if (l.selected_count > 0)
    std::snprintf(text, sizeof text, "(%2d)/%2d", l.selected_count, l.count);
  else
    std::snprintf(text, sizeof text, "%2d", l.count);
  put_at(o.column + 78 - static_cast<int>(std::strlen(text)), o.row + 1, attr::kCyan, text);
}

void sk_draw_header(ScreenOrigin o) {
  const SkListState& l = sk_list();
  sk_draw_count(o);
  put_at(o.column + 1, o.row + 2, attr::kCyan, "　ボリューム名 : ");
  put_at(o.column + 18, o.row + 2, attr::kCyan, l.volume_name.data());
  put_at(o.column + 26, o.row + 2, attr::kCyan, "データ種別 : ");
  put_at(o.column + 39, o.row + 2, attr::kCyan, l.data_type.data());
  put_at(o.column + 58, o.row + 2, attr::kCyan, "  空き容量 :  xxx KB");
  // Counts the listed files' extents against the data area, and shows 0 rather than a negative
  // number when they add up to more.
  const int64_t free_kb = std::max<int64_t>(0, (skfloppy::kDataAreaBytes - l.used_total) / 1024);
  char kb[16];
  std::snprintf(kb, sizeof kb, "%4d", static_cast<int>(free_kb));
  // Four digits from column 71 cover the xxx of the caption and the blank before it.
  put_at(o.column + 71, o.row + 2, attr::kCyan, kb);
}

namespace {

// Draws the cell of one list position, counted from the top of the window row by row: with four
// columns, the sixth cell is the second of the second row. Positions past the last file are
// blanked, which wipes what a longer list or an earlier page left there.
void draw_cell(ScreenOrigin o, const SkFormat& f, int position) {
  const SkListState& l = sk_list();
  const int rel = position - l.top;
  const int column = o.column + 1 + (rel % f.columns) * f.pitch;
  const int row = o.row + 4 + rel / f.columns;
  if (position >= l.count) {
    scr_set_attr(attr::kWhite);
    scr_locate(column, row);
    scr_blanks(f.pitch);
    return;
  }
  // Only the one-column format has room for the preview, and only rows that come on the screen are
  // fetched.
  if (tx5().sk_list_format == 0) sk_load_preview(position);
  const SkEntry& e = l.entries[static_cast<size_t>(position)];
  const SkMark& m = l.marks[static_cast<size_t>(position)];
  char text[96];
  if (m.selected)
    std::snprintf(text, sizeof text, "%3d %s ", m.number, e.data());
  else
    std::snprintf(text, sizeof text, "    %s ", e.data());
  // The cut falls after the three-digit number, its blank and the bytes this format shows.
  text[4 + f.shown] = '\0';
  uint16_t a = m.selected ? attr::kGreen : attr::kWhite;
  // The cursor's bit is added to the colour, so a selected file under the cursor stays green.
  if (position == l.cursor) a = static_cast<uint16_t>(a | 0x04);
  put_at(column, row, a, text);
}

}  // namespace

void sk_draw_list(ScreenOrigin o) {
  const SkFormat f = sk_format_of(tx5().sk_list_format);
  const int cells = f.columns * rows();
  for (int i = 0; i < cells; ++i) draw_cell(o, f, sk_list().top + i);
}

void sk_draw_labels(SkLabelSet set) {
  const char* const* labels = kLabelsPlain;
  if (set == SkLabelSet::kShift) labels = kLabelsShift;
  if (set == SkLabelSet::kCtrl) labels = kLabelsCtrl;
  if (set == SkLabelSet::kGrph) labels = kLabelsGrph;
  ui_fkey_line(labels);
  sk_list().labels_shown = set;
}

// Draws the labels for the modifier held now and answers whether it had to. SHIFT goes before CTRL
// and CTRL before GRPH when several are down. Outside normal mode the message row holds the prompt
// of start_screen, so labels are not drawn.
bool sk_follow_modifiers() {
  const uint8_t shift = pc98::kbd_shift_state();
  SkLabelSet set = SkLabelSet::kPlain;
  if (shift & pc98::kShiftBit)
    set = SkLabelSet::kShift;
  else if (shift & pc98::kCtrlBit)
    set = SkLabelSet::kCtrl;
  else if (shift & pc98::kGrphBit)
    set = SkLabelSet::kGrph;
  if (set == sk_list().labels_shown || !tx5().normal_mode) return false;
  sk_draw_labels(set);
  return true;
}

uint16_t SkKeyWait() {
  constexpr uint8_t kLayers = pc98::kShiftBit | pc98::kCtrlBit | pc98::kGrphBit;
  for (;;) {
    // The labels follow a change made while a message held the keys too,
    // also when the next key is already waiting.
    sk_follow_modifiers();
    if (pc98::kbd_sense(nullptr)) {
      const uint16_t k = pc98::kbd_read();
      // The modifiers may have changed while the key was read, so the labels are put right before
      // its operation starts.
      sk_follow_modifiers();
      return k;
    }
    pc98::kbd_wait_key_or_shift(pc98::kbd_shift_state(), kLayers);
  }
}

// --- The list screen ---

namespace {

void redraw(ScreenOrigin o) {
  ui_title_bar(tx5().caption, sk_sort_caption());
  draw_direction_header();
  sk_draw_header(o);
  sk_draw_list(o);
}

// Made anew for each call, so that it works with the present format, window height and file count.
// Its moves land in the top and cursor of the list state.
ListView list_view() {
  SkListState& l = sk_list();
  return ListView({sk_format_of(tx5().sk_list_format).columns, rows(), l.count}, l.top, l.cursor);
}

// Re-reads cylinder 0 of the current drive after another program may have
// changed the floppy.  False when the read failed: the image is then not
// what the floppy holds, so the list is not rebuilt from it and the list
// screen ends (back to the drive selection).
bool reread() {
  const char letter = current_letter();
  // On a drive that cannot hold an SK floppy nothing is read, and the list is built from the image
  // as it stands.
  if (skfloppy::IsSkCapableDrive(letter) &&
      skfloppy::ReadIndexCylinder(skfloppy::DriveUnit(letter)) != skfloppy::kReadOk)
    return false;
  SkSortList();
  return true;
}

// Answers whether it took the cursor's file, so that a cancel gives it back.
bool select_cursor_when_none() {
  if (sk_list().selected_count != 0) return false;
  sk_select(sk_list().cursor);
  return true;
}

// Choosing the order already in force turns its direction round; a new order starts ascending. The
// date key pressed three times gives ascending, descending, ascending.
void choose_sort(int order) {
  Tx5State& s = tx5();
  if (s.sort_order == order) {
    s.sort_descending = s.sort_descending ? 0 : 1;
  } else {
    s.sort_order = order;
    s.sort_descending = 0;
  }
  SkSortList();
}

// The empty list: 27, 3 or 0x1C0D to end the screen, 0 when the list has
// files again.
int empty_list(ScreenOrigin o) {
  clear_list_window(o);
  sk_draw_header(o);
  put_at(o.column + 1, o.row + 4, attr::kWhite, kNoFiles);
  for (;;) {
    const uint16_t k = SkKeyWait();
    // Outside normal mode the list only waits for a yes or no, so just RET and ESC count and no
    // operation can start.
    if (!tx5().normal_mode) {
      if (k == key::kRet) return kScreenEnd;
      if (k == key::kEsc) return kScreenRet;
      continue;
    }
    if (k == key::kEsc || k == key::kRet) return kScreenEsc;
    if (k == key::shift_f(3) || is_letter(k, 'N'))
      SkNewFile();
    else if (k == key::ctrl_f(2) || is_letter(k, 'U'))
      SkUndelete();
    else
      continue;
    // A new or undeleted file shows up only in a freshly read cylinder 0. When that read fails,
    // the screen ends as if by ESC.
    if (!reread()) return kScreenEsc;
    if (sk_list().count > 0) return 0;
    clear_list_window(o);
    sk_draw_header(o);
    put_at(o.column + 1, o.row + 4, attr::kWhite, kNoFiles);
  }
}

}  // namespace

namespace {

// What is drawn again after a key.
enum class Redraw {
  kList,   // the file count and the cells
  kAll,    // the list was rebuilt: the view fitted, then header and cells
  kLeave,  // the floppy could not be read again: the list ends
};

Redraw reread_or_leave() { return reread() ? Redraw::kAll : Redraw::kLeave; }

// An operation on the selected files (0 when the user cancelled it).  The
// destination's list replaced this one meanwhile, so the floppy is read
// again; a cancel then puts back the selection and the cursor by name.
Redraw on_selection(int (*operation)()) {
  // Must come before the names are gathered, as the operation works on the selection and needs at
  // least one file in it.
  const bool took = select_cursor_when_none();
  SkListState& l = sk_list();
  std::vector<std::string> selected;
  // Names are kept instead of indices, since the list is built again before they are used, and
  // they are taken in number order, so that selecting them again gives each file its old number.
  for (int n = 1; n <= l.selected_count; ++n)
    if (const int i = sk_index_of_number(n); i >= 0) selected.push_back(sk_entry_display_name(i));
  // The cursor's file was selected only for this operation, so a cancel leaves nothing selected.
  if (took) selected.clear();
  const std::string cursor = l.cursor < l.count ? sk_entry_display_name(l.cursor) : std::string();
  if (operation() != 0) return reread_or_leave();
  if (!reread()) return Redraw::kLeave;
  const auto index_of = [&](const std::string& name) {
    for (int i = 0; i < l.count; ++i)
      if (sk_entry_display_name(i) == name) return i;
    return -1;
  };
  for (const std::string& name : selected) sk_select(index_of(name));
  if (const int i = index_of(cursor); i >= 0) list_view().place_cursor(i);
  return Redraw::kAll;
}

// SPACE, INS, DEL, f･1, f･2 and the keypad's + and -; false for other keys.
bool selection_key(uint16_t k) {
  SkListState& l = sk_list();
  if (k == key::kSpace) {
    if (l.marks[static_cast<size_t>(l.cursor)].selected)
      sk_deselect(l.cursor);
    else
      sk_select(l.cursor);
    list_view().move(ListMove::kForward);
  } else if (k == key::kIns) {
    // Files already selected keep their numbers and the others follow in list order. With f･1 on
    // three files of which the second is number 1, the first becomes 2 and the third 3.
    for (int i = l.cursor; i < l.count; ++i) sk_select(i);
  } else if (k == key::kDel) {
    for (int i = l.cursor; i < l.count; ++i) sk_deselect(i);
  } else if (k == key::f(1) || k == key::kPadPlus) {
    for (int i = 0; i < l.count; ++i) sk_select(i);
    list_view().move(ListMove::kFirst);
  } else if (k == key::f(2) || k == key::kPadMinus) {
    sk_clear_marks();
    list_view().move(ListMove::kFirst);
  } else {
    return false;
  }
  return true;
}

void next_format(ScreenOrigin o) {
  Tx5State& s = tx5();
  s.sk_list_format = (s.sk_list_format + 1) % 3;
  clear_list_window(o);
  list_view().move(ListMove::kFirst);
  // The rebuild also clears the selection, and the previews are fetched afresh when the one-column
  // format comes round again.
  SkSortList();
}

// SHIFT+f･6 to SHIFT+f･9.
std::optional<Redraw> sort_key(uint16_t k) {
  if (k == key::shift_f(6))
    choose_sort(1);
  else if (k == key::shift_f(7))
    choose_sort(2);
  else if (k == key::shift_f(8))
    choose_sort(3);
  else if (k == key::shift_f(9)) {
    // Back to the slot order. The direction may stay as it is, since choose_sort sets it again for
    // the next order.
    tx5().sort_order = 0;
    SkSortList();
  } else {
    return std::nullopt;
  }
  return Redraw::kAll;
}

// The operations that run another program on the floppy: it is read again
// afterwards.
std::optional<Redraw> program_operation_key(uint16_t k) {
  if (k == key::f(3) || is_letter(k, 'E')) {
    // Edited or cancelled, the floppy is read again, because the result is not looked at here.
    SkEditFile(sk_list().cursor);
    return reread_or_leave();
  }
  if (k == key::f(6) || is_letter(k, 'C')) {
    return on_selection(SkCopyFiles);
  }
  if (k == key::f(9) || is_letter(k, 'M')) {
    return on_selection(SkMoveFiles);
  }
  if (k == key::f(10) || is_letter(k, 'J')) {
    return on_selection(SkConvertToDos);
  }
  if (k == key::shift_f(3) || is_letter(k, 'N')) {
    if (SkNewFile() == 0) return Redraw::kAll;  // cancelled: the list stays as it was
    return reread_or_leave();
  }
  if (k == key::ctrl_f(2) || is_letter(k, 'U')) {
    SkUndelete();
    return reread_or_leave();
  }
  return std::nullopt;
}

// The operations on the labels in the index cylinder image.
std::optional<Redraw> label_operation_key(uint16_t k) {
  const int cursor = sk_list().cursor;
  if (k == key::f(7) || is_letter(k, 'D')) {
    const bool took = select_cursor_when_none();
    if (SkDeleteFiles()) {
      SkSortList();
      list_view().move(ListMove::kFirst);
    } else if (took) {
      // A cancelled delete has not rebuilt the list, so the index taken before it still means the
      // same file.
      sk_deselect(cursor);
    }
  } else if (k == key::f(8) || is_letter(k, 'R')) {
    if (SkRenameFile(cursor)) SkSortList();
  } else if (k == key::shift_f(1) || is_letter(k, 'V')) {
    // Needs no rebuild: on success the operation puts the new name into the list state, and the
    // full redraw shows it. The data type below works the same way.
    SkChangeVolumeName();
  } else if (k == key::shift_f(2) || is_letter(k, 'I')) {
    SkChangeDataType();
  } else if (k == key::shift_f(4) || is_letter(k, 'P')) {
    SkPrintList();
  } else if (k == key::shift_f(5) || is_letter(k, 'A')) {
    if (SkEditAttributes(cursor)) SkSortList();
  } else if (k == key::shift_f(10) || is_letter(k, 'K')) {
    select_cursor_when_none();
    SkCountCharacters();
  } else if (k == key::ctrl_f(1) || is_letter(k, 'S')) {
    // The labels have moved to other slots, so the slot kept in each entry no longer fits and the
    // list must be built again.
    if (SkWriteDisplayOrder()) SkSortList();
  } else {
    return std::nullopt;
  }
  return Redraw::kAll;
}

// One key of the list in normal mode, ESC and L aside.
Redraw list_key(ScreenOrigin o, uint16_t k) {
  if (const auto move = list_move_of(k, true, true)) {
    list_view().move(*move);
    return Redraw::kList;
  }
  if (selection_key(k)) return Redraw::kList;
  if (k == key::f(4) || is_letter(k, 'W')) {
    next_format(o);
    return Redraw::kAll;
  }
  if (k == key::f(5) || is_letter(k, 'T')) {
    // The screen is saved around the viewer and put back, which is why the count and the cells are
    // enough to draw afterwards.
    scr_save_heap();
    SkViewFile(sk_list().cursor);
    scr_restore_heap();
    return Redraw::kList;
  }
  if (k == key::kHelp) {
    draw_list_frame(o, 0);
    help_sk_list();
    draw_list_frame(o, 0xFF);
    return Redraw::kAll;
  }
  if (const auto r = sort_key(k)) return *r;
  if (const auto r = program_operation_key(k)) return *r;
  if (const auto r = label_operation_key(k)) return *r;
  return Redraw::kList;
}

void start_screen() {
  sk_list().cursor = sk_list().top = 0;
  if (tx5().normal_mode) {
    sk_draw_labels(SkLabelSet::kPlain);
    return;
  }
  scr_set_attr(attr::kWhiteReverse);
  scr_locate(0, kRowMessage);
  scr_blanks(80);
  put_at(0, kRowMessage, attr::kWhiteReverse, kTargetLine);
}

}  // namespace

// Runs the list until a key ends it: the outer loop handles an empty list and draws a full one,
// the inner loop takes keys while there are files. In normal mode ESC or L ends it with
// kScreenEsc; otherwise RET gives kScreenEnd and ESC kScreenRet. The list must have been built
// before, as SkSideEntry does.
int SkListScreen(ScreenOrigin o) {
  const Tx5State& s = tx5();
  SkListState& l = sk_list();
  start_screen();
  for (;;) {
    if (l.count == 0) {
      const int r = empty_list(o);
      if (r != 0) return r;
      l.cursor = l.top = 0;
    }
    list_view().fit();
    redraw(o);
    while (l.count > 0) {
      const uint16_t k = SkKeyWait();
      if (!s.normal_mode) {
        if (k == key::kRet) return kScreenEnd;
        if (k == key::kEsc) return kScreenRet;
        continue;
      }
      if (k == key::kEsc || ((k & 0xFF) != 0 && is_letter(k, 'L'))) return kScreenEsc;
      Redraw r = list_key(o, k);
      if (r == Redraw::kLeave) return kScreenEsc;
      // Asked after each key, whatever the key did, because asking also clears the flag; left
      // standing, it would force a rebuild after some later key.
      if (sk_take_floppy_changed()) {
        // Another program changed the floppy under the list: built again
        // from what the floppy now holds.
        SkSortList();
        list_view().move(ListMove::kFirst);
        r = Redraw::kAll;
      }
      // The last file is gone: the outer loop shows the empty list instead of drawing a cursor on
      // nothing.
      if (l.count == 0) break;
      if (r == Redraw::kAll) {
        // A rebuilt list may be shorter than before, so the view is fitted before a cell is drawn.
        list_view().fit();
        redraw(o);
      } else {
        sk_draw_count(o);
        sk_draw_list(o);
      }
    }
  }
}

// --- Side entry ---

int SkSideEntry(ScreenOrigin o) {
  return_to_start_directory();
  scr_set_attr(attr::kCyan);
  scr_locate(0, 17);
  scr_blanks(80);
  sk_clear_marks();
  // The medium counts as DOS until cylinder 0 has been read, so both early returns leave it so.
  // Only then is it set to SK and the list built, as SkSortList takes everything from the image
  // that read fills.
  set_medium_kind(kMediumDos);
  draw_direction_header();
  const char letter = current_letter();
  if (!skfloppy::IsSkCapableDrive(letter)) return 2;
  if (skfloppy::ReadIndexCylinder(skfloppy::DriveUnit(letter)) != skfloppy::kReadOk) return 2;
  set_medium_kind(kMediumSk);
  draw_direction_header();
  SkSortList();
  const int r = SkListScreen(o);
  if (r == kScreenRet) return 1;
  if (r == kScreenEsc) return 0;
  return 3;
}

int sk_side_entry(ScreenOrigin origin) { return SkSideEntry(origin); }

// Fits the view first, so that the cursor's file is among the cells drawn; the header is left
// alone.
void sk_draw_list_at_cursor(ScreenOrigin origin) {
  list_view().fit();
  sk_draw_list(origin);
}
