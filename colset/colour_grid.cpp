// The selection grid of the 188 characters, the edit form and the
// program's start and end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "colset/colour_table.h"
#include "pc98/core/machine.h"
#include "pc98/dos/dos_console.h"
#include "toolkit/forms.h"
#include "toolkit/keyboard.h"
#include "toolkit/launch.h"
#include "toolkit/line_edit.h"
#include "toolkit/list_view.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"

namespace {

// Sixty of the 188 entries are on screen at once, in rows of four. The cells start at column 1 and
// stand 20 apart, and a text of 18 leaves two blank columns before the next cell.
constexpr int kColumns = 4;
constexpr int kRows = 15;
constexpr int kView = kColumns * kRows;  // 60
constexpr int kCellWidth = 20;
constexpr int kCellText = 18;

// Indexed by the top three bits of a table byte, so the eight names cover each possible value and
// no range check is needed.
constexpr std::array<const char*, 8> kColourNames{"変更なし", "青", "赤", "紫", "緑", "水", "黄", "白"};
// The order must match the numbers colset_style_of answers and the bit table in colset_byte.
constexpr std::array<const char*, 4> kStyleNames{"通常", "反転", "点滅", "下線"};

int cell_column(int offset) { return 1 + (offset % kColumns) * kCellWidth; }
int cell_row(int offset) { return 2 + offset / kColumns; }

// Folds the low byte of the key code to a capital, so that commands work in either case; 0 stands
// for no letter.
char key_letter(KeyCode k) {
  char c = static_cast<char>(k & 0xFF);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c : 0;
}

// For example 45h gives colour 2 and style 1, shown as 赤・反転; a zero byte shows 変更なし without a
// style.
std::string description(uint8_t byte) {
  std::string d = kColourNames[static_cast<size_t>(byte >> 5)];
  if (byte != 0) d += std::string("・") + kStyleNames[static_cast<size_t>(colset_style_of(byte))];
  return d;
}

ListView list_view() {
  ColsetState& s = colset_state();
  return ListView({kColumns, kRows, kColourEntries}, s.top, s.cur);
}

// An entry outside the view is skipped, and a position past the last entry is painted as blanks,
// which wipes what a fuller page left there.
void draw_entry(int b, bool selected) {
  ColsetState& s = colset_state();
  const int offset = list_view().cell_of(b);
  if (offset < 0) return;
  int column = cell_column(offset), row = cell_row(offset);
  std::string text(kCellText, ' ');
  if (b < kColourEntries) {
    uint16_t sjis = jis_to_sjis(colset_jis(b));
    uint8_t byte = s.table[static_cast<size_t>(b)];
    char line[64];
    std::snprintf(line, sizeof line, "%4X %c%c %s", colset_jis(b), static_cast<char>(sjis >> 8),
                  static_cast<char>(sjis & 0xFF), description(byte).c_str());
    // The copy carries no terminator and leaves the remaining blanks in place, so a short text
    // covers a longer one drawn earlier.
    std::memcpy(text.data(), line, static_cast<size_t>(sjis_fit(line, kCellText)));
  }
  scr_locate(column, row);
  scr_set_attr(attr::kWhite);
  scr_puts(text.c_str());
  if (b >= kColourEntries) return;
  uint8_t byte = s.table[static_cast<size_t>(b)];
  // Attributes go on after the text, which is written in plain white. Four code digits and a blank
  // put the character at column + 5, two columns wide; the cursor bar covers just the digits, so
  // the character keeps its own colour.
  if (byte != 0) scr_fill_attr(column + 5, row, 2, byte);
  if (selected) scr_fill_attr(column, row, 4, attr::kWhiteReverse);
}

void draw_grid() {
  ColsetState& s = colset_state();
  for (int i = 0; i < kView; ++i) draw_entry(s.top + i, s.top + i == s.cur);
}

// The view follows the cursor by whole rows.
void follow_cursor() {
  if (list_view().fit() == ListRedraw::kPage) draw_grid();
}

// The form works on local copies of colour and style, and the table byte changes only when
// form_run answers 1. The grid is redrawn either way, because the form lies over its lower rows.
void edit_entry() {
  ColsetState& s = colset_state();
  uint8_t& byte = s.table[static_cast<size_t>(s.cur)];
  int colour = byte >> 5, style = colset_style_of(byte);
  FormItem colour_item = FormItem::make_choice("表示色  ", kColourNames, colour, &colour);
  FormItem style_item = FormItem::make_choice("表示属性", kStyleNames, style, &style);
  std::array<FormItem*, 2> items{&colour_item, &style_item};
  if (form_run(Form{.column = 2, .row = 14, .width = 60, .items = items}) == 1) byte = colset_byte(colour, style);
  draw_grid();
}

// Ends before the console was taken over: the message on standard output.
[[noreturn]] void refuse(const char* message) {
  pc98::machine().frontend().shutdown();
  pc98::dos_write_stdout(message);
  std::exit(255);
}

}  // namespace

void colset_draw() {
  scr_set_attr(attr::kCyan);
  scr_clear();
  ui_title_bar("ファンクション色別表示のカスタマイズ", nullptr);
  ui_title_product();
  draw_grid();
  frame_draw(1, 2, 81, kRows, 0xFF);
  ui_status_line("変更する文字を選んで下さい", "<RET>色・属性の変更 <f･9>中止 <f･10>保存終了");
  // Labels 1, 9 and 10 must agree with the function keys colset_loop handles.
  const char* const labels[10] = {"M変更  ", "       ", "       ", "       ", "       ",
                                  "       ", "       ", "       ", "A中止  ", "Q終了  "};
  ui_fkey_line(labels);
}

int colset_loop() {
  ColsetState& s = colset_state();
  for (;;) {
    follow_cursor();
    draw_entry(s.cur, true);
    KeyCode k = kbd_get();
    // The cursor mark is removed before the key is acted on, while s.cur still names the marked
    // entry.
    draw_entry(s.cur, false);
    char letter = key_letter(k);
    // Moves are looked up first, so a key taken as a move does not reach the commands below.
    std::optional<ListMove> move = list_move_of(k, false);
    if (k == key::kSpace) move = ListMove::kForward;
    if (move) {
      if (list_view().move(*move) == ListRedraw::kPage) draw_grid();
    } else if (k == key::kRet || k == key::f(1) || letter == 'M') {
      edit_entry();
    } else if (k == key::f(10) || letter == 'Q') {
      if (msg_confirm("TXCOLOR.COM を変更して終了します. <ESC>継続 <RET>終了") == 1) return -1;
    } else if (k == key::f(9) || letter == 'A') {
      if (msg_confirm("TXCOLOR.COM を変更せずに、終了します. <ESC>継続 <RET>終了") == 1) return 0;
    }
  }
}

void txcolset_main() {
  switch (colset_read()) {
    // No break is needed, since refuse does not return.
    case kColsetMissing: refuse("カレントディレクトリに TXCOLOR.COM がありません.\n");
    case kColsetWrongVersion: refuse("TXCOLOR.COM のバージョンが違います.\n");
    default: break;
  }
  con_init();
  gfx_frame_mode();
  colset_draw();
  // Leaving without saving exits here, before colset_write can touch the file.
  if (colset_loop() == 0) {
    gfx_clear_planes(1);
    con_exit(0);
  }
  // Every way out after con_init gives the console back; a refused write
  // says why after it.
  switch (colset_write()) {
    case kColsetOk: gfx_clear_planes(1); con_exit(0);
    // The banner is set before con_exit, and each failure ends with exit code 255.
    case kColsetMissing: con_set_end_banner("カレントディレクトリに TXCOLOR.COM がありません."); break;
    case kColsetWrongVersion: con_set_end_banner("TXCOLOR.COM のバージョンが違います."); break;
    default: con_set_end_banner("TXCOLOR.COM に書き込めません."); break;
  }
  gfx_clear_planes(1);
  con_exit(255);
}
