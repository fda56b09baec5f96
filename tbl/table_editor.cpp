// The three grids of the code table editor and their keys.
#include "tbl/table_editor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc98/dos/dos.h"
#include "toolkit/env.h"
#include "toolkit/keyboard.h"
#include "toolkit/launch.h"
#include "toolkit/line_edit.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"

namespace {

// The column headings stand on the row just above, so grid row r is drawn on screen row 4 + r.
constexpr int kGridTop = 4;
constexpr uint16_t kInvalidAttr = 0x01;
constexpr uint16_t kGaijiAttr = 0x89;

// Geometry of one screen.
struct Layout {
  // The pages follow from columns times rows. 8 by 12 gives 96 cells for low bytes 20h to 7Fh, 8
  // by 8 gives 64 cells for half an SK row, and 5 by 10 gives 50 gaiji numbers. page_step and jump
  // count on these sizes, so they must change together.
  const char* subtitle;
  const char* header;
  int columns, rows;
  int cell_column;  // column of cell 0
};
// Indexed by TblScreenId, so the order must match the enum. A heading such as 0/8 names the two
// last digits found in that column, because neighbouring rows start 8 codes apart (5 numbers on
// the gaiji screen).
const std::array<Layout, 3> kLayouts{{
    {"JIS→SK", "  JIS    0/8      1/9      2/A      3/B      4/C      5/D      6/E      7/F", 8, 12, 7},
    {"SK→JIS", "  SK     0/8      1/9      2/A      3/B      4/C      5/D      6/E      7/F", 8, 8, 7},
    {"SK外字→JIS", "  SK外字   0/5      1/6      2/7      3/8      4/9", 5, 10, 9},
}};

const Layout& layout(int screen) { return kLayouts[static_cast<size_t>(screen)]; }
// Each screen keeps its own view, and this picks the one of the current screen. After a change of
// screen the same call answers another view.
TblView& view() { return tbl_state().views[static_cast<size_t>(tbl_state().screen)]; }
int cells_per_page(int screen) { return layout(screen).columns * layout(screen).rows; }

bool is_jis_byte(unsigned b) { return b >= 0x21 && b <= 0x7E; }
bool is_jis_code(unsigned c) { return is_jis_byte(c >> 8) && is_jis_byte(c & 0xFF); }
// Printable ASCII, or the half-width katakana A1h to DFh.
bool is_single_byte(unsigned c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF); }
// The high byte ends at 3Fh, so bit 15 is clear and a gaiji entry is never taken for an SK code.
bool is_sk_code(unsigned c) { return (c >> 8) >= 0x01 && (c >> 8) <= 0x3F && (c & 0xFF) < 0x80; }
// Characters of these JIS rows take one screen column although their code has two bytes. Callers
// add a blank to fill the two columns a cell reserves.
bool is_half_width_row(unsigned jis) { return (jis >> 8) >= 0x29 && (jis >> 8) <= 0x2B; }
// The gaiji number an entry holds; 0 when it holds none, a number past 9999
// included, so that typed digits start again from 0000.
int gaiji_number(uint16_t e) {
  // Bit 15 marks a gaiji entry and the other bits are its number: 807Bh is gaiji 123.
  if (!(e & 0x8000)) return 0;
  int n = e & 0x7FFF;
  return n <= 9999 ? n : 0;
}

// The code (gaiji screen: number) of cell index i of the current page.
int cell_code(int page, int i) { return page + i; }

// Only the JIS screen has cells without a character. Page 2120h runs from 2120h to 217Fh, and both
// of these ends are invalid. On page 0020h the code 20h is the blank itself and stays valid, while
// 7Fh does not.
bool cell_valid(int screen, int page, int i) {
  if (screen != kTblJisToSk) return true;
  int low = (page + i) & 0xFF;
  if (low == 0x7F) return false;
  return !(low == 0x20 && page >= 0x100);
}

// The three grids are windows on one table in memory, and this is where a cell becomes a byte
// offset in it. Reading, typing and apply all go through the same offsets.
size_t entry_offset(int screen, int code) {
  switch (screen) {
    case kTblJisToSk: return jis_to_sk_offset(static_cast<uint16_t>(code));
    case kTblSkToJis: return sk_to_jis_offset(static_cast<uint16_t>(code));
    default: return gaiji_offset(code);
  }
}

int cursor_index() { return view().y * layout(tbl_state().screen).columns + view().x; }
void set_cursor_index(int i) {
  int columns = layout(tbl_state().screen).columns;
  view().y = i / columns;
  view().x = i % columns;
}

// --- Drawing ---

void put_at(int column, int row, uint16_t attribute, const char* text) {
  scr_locate(column, row);
  scr_set_attr(attribute);
  scr_puts(text);
}

// Gives the two Shift-JIS bytes, lead byte first, as a string for the screen.
std::string sjis_of(unsigned jis) {
  uint16_t s = jis_to_sjis(static_cast<uint16_t>(jis));
  return {static_cast<char>(s >> 8), static_cast<char>(s & 0xFF)};
}

// A cell is 9 columns wide: two for the character, four for the digits, three left free. On the
// JIS screen the character is the cell's own code and the digits its entry; on the other two the
// character is read from the entry.
void draw_cell(int i) {
  TblState& s = tbl_state();
  const Layout& l = layout(s.screen);
  int page = view().page;
  int column = (i % l.columns) * 9 + l.cell_column;
  int row = kGridTop + i / l.columns;
  int code = cell_code(page, i);
  uint16_t e = tbl_entry(entry_offset(s.screen, code));
  char digits[16];
  if (s.screen == kTblJisToSk) {
    if (!cell_valid(s.screen, page, i)) {
      put_at(column, row, kInvalidAttr, "■    ");
      return;
    }
    std::string ch;
    uint16_t ch_attr = attr::kCyan;
    if (code >= 0x100) {
      // 2121h is the full-width blank and would show nothing, so it appears as SP in another
      // colour.
      ch = code == 0x2121 ? "SP" : sjis_of(static_cast<unsigned>(code));
      if (code == 0x2121) ch_attr = attr::kGreen;
      if (is_half_width_row(static_cast<unsigned>(code))) ch += ' ';
    } else {
      ch = {static_cast<char>(code), ' '};
    }
    put_at(column, row, ch_attr, ch.c_str());
    int n = gaiji_number(e);
    if (e & 0x8000) {
      // Four decimal digits cannot show a number past 9999, so an entry such as A710h (8000h +
      // 10000) appears as asterisks.
      if ((e & 0x7FFF) > 9999) {
        std::snprintf(digits, sizeof digits, "****");
      } else {
        std::snprintf(digits, sizeof digits, "%04d", n);
      }
    } else {
      std::snprintf(digits, sizeof digits, "%04X", e);
    }
    put_at(column + 2, row, e == 0 ? attr::kYellow : (e & 0x8000) ? kGaijiAttr : attr::kWhite, digits);
    return;
  }
  std::string ch;
  uint16_t ch_attr, cell_attr = attr::kWhite;
  // An entry of 0 counts as empty and gets a placeholder. Anything that is neither a JIS code nor
  // a single byte gets a block, so a half-typed code is easy to spot.
  if (e == 0) {
    ch = "〓";
    ch_attr = attr::kGreen;
    cell_attr = attr::kYellow;
  } else if (is_jis_code(e)) {
    ch = sjis_of(e);
    if (is_half_width_row(e)) ch += ' ';
    ch_attr = attr::kCyan;
  } else if (is_single_byte(e)) {
    ch = {static_cast<char>(e), ' '};
    ch_attr = attr::kGreen;
  } else {
    ch = "■";
    ch_attr = 0x41;
  }
  put_at(column, row, ch_attr, ch.c_str());
  std::snprintf(digits, sizeof digits, "%04X ", e);
  put_at(column + 2, row, cell_attr, digits);
}

// The row heads are the code of each row's first cell, in decimal for gaiji numbers and
// hexadecimal otherwise.
void draw_grid() {
  TblState& s = tbl_state();
  const Layout& l = layout(s.screen);
  for (int r = 0; r < l.rows; ++r) {
    char head[8];
    int first = view().page + r * l.columns;
    if (s.screen == kTblGaiji) {
      std::snprintf(head, sizeof head, "%04d", first);
      put_at(3, kGridTop + r, attr::kCyan, head);
    } else {
      std::snprintf(head, sizeof head, "%04X", first);
      put_at(1, kGridTop + r, attr::kCyan, head);
    }
  }
  for (int i = 0; i < cells_per_page(s.screen); ++i) draw_cell(i);
}

// Blanks the whole row first, which also removes what a prompt left there.
void draw_status() {
  TblState& s = tbl_state();
  scr_locate(0, kRowStatus);
  scr_set_attr(attr::kWhite);
  scr_blanks(80);
  char number[8];
  int code = cell_code(view().page, cursor_index());
  switch (s.screen) {
    case kTblJisToSk:
      put_at(0, kRowStatus, attr::kWhite, "SKコードを入力できます.  ");
      put_at(25, kRowStatus, attr::kWhite, "JISコード:");
      std::snprintf(number, sizeof number, "%04X", code);
      put_at(35, kRowStatus, attr::kWhite, number);
      break;
    case kTblSkToJis:
      put_at(0, kRowStatus, attr::kWhite, "JISコードを入力できます.");
      put_at(26, kRowStatus, attr::kWhite, "SKコード:");
      std::snprintf(number, sizeof number, "%04X", code);
      put_at(35, kRowStatus, attr::kWhite, number);
      break;
    default:
      put_at(0, kRowStatus, attr::kWhite, "JISコードを入力できます.");
      put_at(26, kRowStatus, attr::kWhite, "ＳＫ外字コード:");
      std::snprintf(number, sizeof number, "%04d", code);
      put_at(41, kRowStatus, attr::kWhite, number);
      break;
  }
  put_at(54, kRowStatus, attr::kWhite, "テーブル名 : ");
  put_at(67, kRowStatus, attr::kWhite, s.name.data());
}

// Shows the two input modes: gaiji input, which counts on the JIS screen only, and the step of a
// whole cell, marked F.
void draw_marks() {
  TblState& s = tbl_state();
  if (s.screen == kTblJisToSk && s.gaiji_input) {
    put_at(0, kRowMessage, attr::kWhiteReverse, "外");
  } else {
    put_at(0, kRowMessage, attr::kCyan, "　");
  }
  put_at(77, kRowMessage, view().step == 4 ? attr::kYellow : attr::kCyan, view().step == 4 ? "F" : " ");
}

void place_cursor() {
  TblState& s = tbl_state();
  // This is cell_column + 2, the column of the first digit in cell 0, so it must follow the
  // layout.
  int base = s.screen == kTblGaiji ? 11 : 9;
  scr_locate(view().x * 9 + view().digit + base, view().y + kGridTop);
}

// --- Cursor movement ---

int first_valid(int screen, int page) {
  // On page 2120h this gives index 1, the cell of 2121h, as index 0 is invalid.
  for (int i = 0; i < cells_per_page(screen); ++i)
    if (cell_valid(screen, page, i)) return i;
  return 0;
}

// Next valid cell after i (backward when dir < 0), wrapping in the page.
int next_valid(int i, int dir) {
  TblState& s = tbl_state();
  int n = cells_per_page(s.screen);
  // Adding n keeps the index from going negative when dir is -1. On page 2120h a step forward from
  // index 94 passes the invalid cells 95 and 0 and stops at 1. The loop ends because every page
  // has valid cells.
  do {
    i = (i + dir + n) % n;
  } while (!cell_valid(s.screen, view().page, i));
  return i;
}

int last_valid() {
  TblState& s = tbl_state();
  int n = cells_per_page(s.screen);
  for (int i = n - 1; i >= 0; --i)
    if (cell_valid(s.screen, view().page, i)) return i;
  return 0;
}

// Up or down one grid row in the same column, skipping invalid cells.
void move_vertical(int dir) {
  TblState& s = tbl_state();
  const Layout& l = layout(s.screen);
  int y = view().y;
  // In column 0 of page 2120h, going up from row 1 finds row 0 invalid and lands on row 11. The
  // digit position stays as it was.
  for (int k = 0; k < l.rows; ++k) {
    y = (y + dir + l.rows) % l.rows;
    if (cell_valid(s.screen, view().page, y * l.columns + view().x)) break;
  }
  view().y = y;
}

// With step 1 the cursor passes through the four digits before it leaves the cell; with step 4 it
// goes from cell to cell. It wraps inside the page, and turning the page is left to type_digit.
void move_right() {
  if (view().step == 1 && view().digit < 3) {
    ++view().digit;
    return;
  }
  view().digit = 0;
  set_cursor_index(next_valid(cursor_index(), 1));
}

void move_left() {
  if (view().step == 1 && view().digit > 0) {
    --view().digit;
    return;
  }
  set_cursor_index(next_valid(cursor_index(), -1));
  // Coming from the right, step 1 enters the cell at its last digit, so that left undoes right.
  view().digit = view().step == 1 ? 3 : 0;
}

// Goes to the first valid cell of the next row, and from the last row back to the top. On page
// 2120h that top cell is 2121h, in column 1.
void next_row() {
  TblState& s = tbl_state();
  const Layout& l = layout(s.screen);
  int y = view().y;
  for (int k = 0; k < l.rows; ++k) {
    y = (y + 1) % l.rows;
    for (int x = 0; x < l.columns; ++x) {
      if (cell_valid(s.screen, view().page, y * l.columns + x)) {
        view().x = x;
        view().y = y;
        view().digit = 0;
        return;
      }
    }
  }
}

// --- Pages ---

int page_step(int screen, int page, int dir) {
  switch (screen) {
    case kTblJisToSk:
      if (dir > 0) return page == 0x0020 ? 0x2120 : page == 0x7E20 ? 0x0020 : page + 0x100;
      return page == 0x0020 ? 0x7E20 : page == 0x2120 ? 0x0020 : page - 0x100;
    case kTblSkToJis:
      if (dir > 0) return page == 0x3F40 ? 0x0100 : (page & 0x40) ? page + 0xC0 : page + 0x40;
      // Backward from the first page comes to the first half of row 3Fh.
      return page == 0x0100 ? 0x3F00 : (page & 0x40) ? page - 0x40 : page - 0xC0;
    default:
      if (dir > 0) return page == 9950 ? 100 : page + 50;
      return page == 100 ? 9950 : page - 50;
  }
}

// Only the grid is drawn here; the status row with the new code follows in draw_status.
void show_page(int page) {
  view().page = page;
  set_cursor_index(first_valid(tbl_state().screen, page));
  view().digit = 0;
  draw_grid();
}

// --- Editing ---

int hex_value(KeyCode k) {
  int c = k & 0xFF;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A digit key on the current cell; false when it is refused.
bool type_digit(KeyCode k) {
  TblState& s = tbl_state();
  int code = cell_code(view().page, cursor_index());
  size_t offset = entry_offset(s.screen, code);
  uint16_t e = tbl_entry(offset);
  int v = hex_value(k);
  int d = view().digit;
  // Gaiji input edits the number as decimal text. With 807Bh (gaiji 123) and a 9 typed at digit 1,
  // 0123 becomes 0923 and the entry 8000h + 923. An entry that held an SK code starts from 0000.
  if (s.screen == kTblJisToSk && s.gaiji_input) {
    if (v < 0 || v > 9) return false;
    int n = gaiji_number(e);
    char text[5];
    std::snprintf(text, sizeof text, "%04d", n);
    text[d] = static_cast<char>('0' + v);
    e = static_cast<uint16_t>(0x8000 + std::atoi(text));
  } else {
    if (v < 0) return false;
    if (s.screen == kTblJisToSk) {
      // A first digit of 8 or more would set bit 15 and turn the SK code into a gaiji entry.
      if (d == 0 && v > 7) return false;
      // A gaiji number makes no sense as hexadecimal digits, so typing over it starts from 0000.
      if (e & 0x8000) e = 0;
    }
    // Digit 0 is the highest: typing 5 at digit 1 of 2121h shifts by 8 and gives 2521h.
    int shift = (3 - d) * 4;
    e = static_cast<uint16_t>((e & ~(0xF << shift)) | (v << shift));
  }
  // Each digit is stored at once, so a code typed halfway is already in the table and there is no
  // later step to confirm it.
  tbl_set_entry(offset, e);
  draw_cell(cursor_index());
  // Past the last digit of the last valid cell: the next page.
  bool last_cell = cursor_index() == last_valid() && (view().step == 4 || d == 3);
  if (last_cell) {
    show_page(page_step(s.screen, view().page, 1));
  } else {
    move_right();
  }
  return true;
}

// Writes the correspondence of the current cell the other way round. If JIS 2121h holds SK word
// 0100h, the SK entry of 0100h becomes 2121h. Whatever stood there is overwritten without asking,
// and the current cell keeps its entry.
void apply() {
  TblState& s = tbl_state();
  int code = cell_code(view().page, cursor_index());
  uint16_t e = tbl_entry(entry_offset(s.screen, code));
  bool done = true;
  switch (s.screen) {
    case kTblJisToSk:
      if (is_sk_code(e)) {
        tbl_set_entry(sk_to_jis_offset(e), static_cast<uint16_t>(code));
      } else if ((e & 0x8000) && (e & 0x7FFF) >= kGaijiFirst && (e & 0x7FFF) <= kGaijiLast) {
        tbl_set_entry(gaiji_offset(e & 0x7FFF), static_cast<uint16_t>(code));
      } else {
        done = false;
      }
      break;
    case kTblSkToJis:
      // Half-width katakana are refused although draw_cell shows them, because the JIS screen has
      // no cells for A1h to DFh.
      if (is_jis_code(e) || (e >= 0x20 && e <= 0x7E)) {
        tbl_set_entry(jis_to_sk_offset(e), static_cast<uint16_t>(code));
      } else {
        done = false;
      }
      break;
    default:
      if (is_jis_code(e)) {
        // The JIS entry gets the gaiji number with bit 15 set, the form gaiji_number reads.
        tbl_set_entry(jis_to_sk_offset(e), static_cast<uint16_t>(0x8000 + code));
      } else {
        done = false;
      }
      break;
  }
  if (!done) msg_confirm("コードが正しくないため、反映ができません");
  // The cursor moves on after a refusal too, and it wraps inside the page instead of turning it.
  view().digit = 0;
  set_cursor_index(next_valid(cursor_index(), 1));
}

// --- Prompts on the status row ---

// Line editor on row 18 after prompt; false after ESC.
bool prompt(const char* text, int column, int width, std::span<char> out, const char* initial) {
  scr_locate(0, kRowStatus);
  scr_set_attr(attr::kCyan);
  scr_blanks(80);
  put_at(0, kRowStatus, attr::kCyan, text);
  return line_edit(column, kRowStatus, width, out, initial, nullptr) != key::kEsc;
}

// Wants exactly four digits of the given base, else -1. With base 10, 012A fails because A counts
// as 10.
int digits_value(const char* t, int base) {
  if (std::strlen(t) != 4) return -1;
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    int d = hex_value(static_cast<uint8_t>(t[i]));
    if (d < 0 || d >= base) return -1;
    v = v * base + d;
  }
  return v;
}

// Asks again until the code is acceptable or ESC is pressed. The page is shown first, because
// show_page puts the cursor on the first valid cell and would undo a position set before it.
void jump() {
  TblState& s = tbl_state();
  std::array<char, 5> text{};
  for (;;) {
    bool ok;
    switch (s.screen) {
      case kTblJisToSk: ok = prompt("JISコード(16進、4桁) : ", 23, 4, text, ""); break;
      case kTblSkToJis: ok = prompt("SKコード(16進、4桁) : ", 22, 4, text, ""); break;
      default: ok = prompt("ＳＫ外字コード(4桁) : ", 22, 4, text, ""); break;
    }
    if (!ok) break;
    if (s.screen == kTblJisToSk) {
      int v = digits_value(text.data(), 16);
      // The high byte must be a JIS byte too, so 0041 is refused and the single-byte page is
      // reached by paging only.
      if (v < 0 || !is_jis_code(static_cast<unsigned>(v))) continue;
      // 3021h opens page 3020h with the cursor on index 1. The check above keeps the index within
      // 1 to 94, where each cell is valid.
      show_page((v & 0xFF00) | 0x20);
      set_cursor_index((v & 0xFF) - 0x20);
    } else if (s.screen == kTblSkToJis) {
      int v = digits_value(text.data(), 16);
      if (v < 0 || !is_sk_code(static_cast<unsigned>(v))) continue;
      // Bit 6 chooses the half of the row: 0145h opens page 0140h at index 5.
      show_page((v & 0xFF00) | (v & 0x40));
      set_cursor_index(v & 0x3F);
    } else {
      int v = digits_value(text.data(), 10);
      if (v < kGaijiFirst) continue;  // also the first two digits both 0
      // Rounds down to a page start counted from the first number, not from 0, so that the result
      // agrees with page_step.
      show_page(kGaijiFirst + (v - kGaijiFirst) / 50 * 50);
      set_cursor_index((v - kGaijiFirst) % 50);
    }
    break;
  }
  draw_status();
}

void load() {
  TblState& s = tbl_state();
  // Edited in a copy, so ESC leaves the default path as it was. After RET the new path is kept
  // even when the load fails, and the table then stays unchanged.
  std::array<char, kTblPathSize> edited = s.path;
  if (!prompt("読込みファイル名 : ", 19, 48, edited, s.path.data())) return draw_status();
  s.path = edited;
  if (!tbl_load_file(s.path.data())) msg_confirm("ファイルが読込めません.");
  draw_grid();
  draw_status();
}

bool file_exists(const char* path) {
  uint8_t attributes = 0;
  return pc98::dos_get_attributes(path, &attributes) == 0;
}

void save() {
  TblState& s = tbl_state();
  std::array<char, kTblPathSize> edited = s.path;
  // Refusing to overwrite comes back to the prompt with the name just typed. The default path
  // changes only once a name is settled.
  for (;;) {
    if (!prompt("  保存ファイル名 : ", 19, 48, edited, edited.data())) return draw_status();
    if (file_exists(edited.data()) &&
        msg_confirm("ファイルがすでに存在しています　<RET>上書き  <ESC>ファイル名変更") != 1)
      continue;
    break;
  }
  s.path = edited;
  if (!tbl_save_file(s.path.data())) msg_confirm("ファイルが保存できません.");
  draw_status();
}

void switch_to(int screen) {
  TblState& s = tbl_state();
  s.screen = screen;
  // Remembers which of the two other screens was shown last, so that V on the JIS screen returns
  // to it.
  if (screen != kTblJisToSk) s.other = screen;
  tbl_draw();
}

}  // namespace

// The one state that all functions here and the file functions share, built on the first call.
TblState& tbl_state() {
  static TblState s;
  return s;
}

// The path and framed_rows are left alone. tbl_draw still needs the height of the frame on the
// screen to remove it.
void tbl_reset() {
  TblState& s = tbl_state();
  s.table.fill(0);
  s.name.fill(0);
  s.views = {TblView{.page = 0x0020}, TblView{.page = 0x0100}, TblView{.page = kGaijiFirst}};
  s.screen = kTblJisToSk;
  s.other = kTblSkToJis;
  s.gaiji_input = false;
}

uint16_t tbl_entry(size_t offset) {
  const auto& t = tbl_state().table;
  // An entry that would reach past the table reads as 0, the same as an empty one; tbl_set_entry
  // ignores such a write.
  if (offset + 1 >= t.size()) return 0;
  return static_cast<uint16_t>(t[offset] << 8 | t[offset + 1]);
}

void tbl_set_entry(size_t offset, uint16_t value) {
  auto& t = tbl_state().table;
  if (offset + 1 >= t.size()) return;
  t[offset] = static_cast<uint8_t>(value >> 8);
  t[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

void tbl_start() {
  // Must come before the load, as it clears the table and its name.
  tbl_reset();
  edit_line().in_form = kEditOutsideForm;
  TblState& s = tbl_state();
  const bool loaded = env_load();
  // Without a loaded TX.ENV the path is only the directory, a starting point for the load and save
  // prompts.
  std::string path = loaded ? std::string(env_dir()) + env_record().code_table_file.data() : env_dir();
  std::snprintf(s.path.data(), s.path.size(), "%s", path.c_str());
  // A table not made yet starts from the installed sample; saving it writes
  // the user's own copy under the path above.
  if (!tbl_load_file(s.path.data()) && loaded) tbl_load_configured(env_dir(), env_record().code_table_file.data());
}

void tbl_draw() {
  TblState& s = tbl_state();
  // The grids have 12, 8 and 10 rows, so the old frame is taken away at its own height before the
  // new one is drawn.
  const Layout& l = layout(s.screen);
  // The frame holds the header row and the grid.
  if (s.framed_rows) frame_draw(1, kGridTop - 1, 80, s.framed_rows + 1, 0);
  scr_set_attr(attr::kCyan);
  for (int r = 1; r <= 17; ++r) {
    scr_locate(0, r);
    scr_blanks(80);
  }
  ui_title_bar("文字対応表", l.subtitle);
  put_at(0, 3, attr::kCyan, l.header);
  draw_grid();
  frame_draw(1, kGridTop - 1, 80, l.rows + 1, 0xFF);
  s.framed_rows = l.rows;
  scr_locate(0, 17);
  scr_set_attr(attr::kWhite);
  scr_blanks(80);
  put_at(20, 17, attr::kWhite, " TXTBL  文字対応表編集プログラム  Version 5.0  " __DATE__ " ");
  draw_status();
  const char* const labels[10] = {"L読込み", "S保存  ", "G外字  ", "Q終了  ", "O反映  ",
                                  "       ", "       ", "Jｼﾞｬﾝﾌﾟ", "M移動量", "V切換  "};
  ui_fkey_line(labels);
  draw_marks();
}

// The movement and editing functions change the view, and the top of the loop brings status, marks
// and cursor up to date before each key. The cursor is shown only while a key is awaited.
int tbl_loop() {
  TblState& s = tbl_state();
  for (;;) {
    draw_status();
    draw_marks();
    place_cursor();
    scr_cursor(0, 1);
    KeyCode k = kbd_get();
    scr_cursor(0, 0);
    int c = k & 0xFF;
    // Command letters work in both cases. None of them lies in A to F, so testing them before the
    // digits takes no hexadecimal digit away.
    char letter = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (k == key::f(1) || letter == 'L') {
      load();
    } else if (k == key::f(2) || letter == 'S') {
      save();
    } else if (k == key::f(3) || letter == 'G') {
      // G depends on the screen: on the JIS screen it changes how digits are read, on the other
      // two it swaps between them.
      if (s.screen == kTblJisToSk) {
        s.gaiji_input = !s.gaiji_input;
      } else {
        switch_to(s.screen == kTblSkToJis ? kTblGaiji : kTblSkToJis);
      }
    } else if (k == key::f(4) || letter == 'Q' || k == key::kEsc) {
      if (msg_confirm("処理を終了します <RET>終了  <ESC>編集継続") == 1) return 0;
    } else if (k == key::f(5) || letter == 'O') {
      apply();
    } else if (k == key::f(8) || letter == 'J') {
      jump();
    } else if (k == key::f(9) || letter == 'M') {
      view().step = view().step == 1 ? 4 : 1;
      // With step 4 the cursor stands on the first digit of a cell, so a position further in must
      // not survive the change.
      view().digit = 0;
    } else if (k == key::f(10) || letter == 'V') {
      switch_to(s.screen == kTblJisToSk ? s.other : kTblJisToSk);
    } else if (k == key::kRollUp) {
      show_page(page_step(s.screen, view().page, 1));
    } else if (k == key::kRollDown) {
      show_page(page_step(s.screen, view().page, -1));
    } else if (k == key::kRight) {
      move_right();
    } else if (k == key::kLeft) {
      move_left();
    } else if (k == key::kUp) {
      move_vertical(-1);
    } else if (k == key::kDown) {
      move_vertical(1);
    } else if (k == key::kRet) {
      next_row();
    } else if (c >= 0x20 && c < 0x7F) {
      // Printable keys that are no command and no acceptable digit beep; other keys are ignored
      // silently.
      if (!type_digit(k)) snd_beep();
    }
  }
}

// Nothing is saved on the way out, so edits not written with S are lost. con_exit comes last and
// must not return, as the function is declared noreturn.
void txtbl_main() {
  con_init();
  gfx_frame_mode();
  tbl_start();
  tbl_draw();
  tbl_loop();
  gfx_clear_planes(1);
  con_exit(0);
}
