// The menu screen: a grid of 2 x 7 framed cells over the 100 slots, the
// entry and run-with-parameters forms, and the program's start and end.
#include "menu/menu.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "pc98/core/bios.h"
#include "toolkit/env.h"
#include "toolkit/forms.h"
#include "toolkit/keyboard.h"
#include "toolkit/launch.h"
#include "toolkit/list_view.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"

namespace {

constexpr int kGridColumns = 2;
constexpr int kGridRows = 7;
constexpr int kView = kGridColumns * kGridRows;  // 14 items shown
constexpr int kCellWidth = 35;
constexpr char kContinuedMark = '>';  // ASCII: one cell in any terminal

// The step is the cell width plus 3, so the two columns start at 3 and 41; rows start at 4 and lie
// 2 apart, so the seventh is on row 16.
int cell_column(int c) { return 3 + c * (kCellWidth + 3); }
int cell_row(int r) { return 4 + 2 * r; }

// The upper-cased ASCII letter of a key, else 0.
char key_letter(KeyCode k) {
  // Only the low byte of the key code is looked at, so 'a' and 'A' both answer 'A'.
  char c = static_cast<char>(k & 0xFF);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c : 0;
}

// The text of one cell: "%3d･title" filled with blanks to the cell's 35
// bytes; a title that does not fit is cut on a character boundary and the
// cell's last column shows that it goes on.
std::string cell_text(int index) {
  std::string s(kCellWidth, ' ');
  // An index past the last slot gives a blank cell, which wipes whatever stood there.
  if (index >= kMenuSlots) return s;
  const MenuSlot& slot = menu_state().slots[static_cast<size_t>(index)];
  char text[64];
  // The number and mark take 4 bytes, leaving 31 of the 35 for the title. The longest title, 34
  // bytes, still fits in text, so len is the full length and can be compared with the cell width.
  const int len = std::snprintf(text, sizeof text, "%3d\xA5%s", slot.number, slot.title.data());
  if (len <= kCellWidth) {
    std::memcpy(s.data(), text, static_cast<size_t>(len));
  } else {
    // One column is held back for the mark. When a two-byte character would straddle byte 34 it is
    // dropped whole, and the blank already in s fills the gap.
    std::memcpy(s.data(), text, static_cast<size_t>(sjis_fit(text, kCellWidth - 1)));
    s.back() = kContinuedMark;
  }
  return s;
}

// Built afresh for each call, so the cursor and page live in MenuState alone.
ListView list_view() {
  MenuState& m = menu_state();
  return ListView({kGridColumns, kGridRows, kMenuSlots}, m.top, m.cur);
}

void draw_cell(int index, bool selected) {
  // The offset counts along the rows from the top of the page: 5 is column 1, row 2, drawn at (41,
  // 8). An index off the page is negative and draws nothing.
  const int offset = list_view().cell_of(index);
  if (offset < 0) return;
  scr_locate(cell_column(offset % kGridColumns), cell_row(offset / kGridColumns));
  scr_set_attr(selected ? attr::kWhiteReverse : attr::kWhite);
  scr_puts(cell_text(index).c_str());
}

// Mask 0 takes the frames away and 0xFF draws them; both ends of the row range are included.
void frames(int first_row, int last_row, uint8_t mask) {
  for (int r = first_row; r <= last_row; ++r)
    for (int c = 0; c < kGridColumns; ++c) frame_draw(cell_column(c), cell_row(r), kCellWidth + 3, 1, mask);
}

// The forms cover grid rows 14 and 16: their frames go first.
void erase_lower_frames() { frames(5, 6, 0); }

int accept_all(char*) { return 1; }

void not_registered() { msg_confirm("アプリケーションが登録されていません"); }

// The program that ran may have left the display in another state, so the modes are set again
// before the whole screen is drawn, not just the grid.
void after_shell() {
  gfx_frame_mode();
  scr_cursor(0, 0);
  scr_set_crt_mode(1);
  menu_draw_screen();
}

void run_slot() {
  MenuSlot& slot = menu_state().slots[static_cast<size_t>(menu_state().cur)];
  if (slot.title[0] == 0) return not_registered();
  std::string command = slot.command.data();
  dos_shell(command.c_str());
  after_shell();
}

// Edits a copy of the command for this one run; the slot and the saved file keep theirs.
void run_with_parameters() {
  MenuSlot& slot = menu_state().slots[static_cast<size_t>(menu_state().cur)];
  if (slot.title[0] == 0) return not_registered();
  erase_lower_frames();
  std::array<char, kMenuParameterBytes + 1> line{};
  std::array<char, kMenuCommandBytes + 1> initial = slot.command;
  // The 51 bytes copied include the ending NUL. The line holds 70 characters, so even a full
  // 50-byte command leaves 20 for parameters.
  std::memcpy(line.data(), initial.data(), initial.size());
  FormItem label = FormItem::make_label("コマンドラインを入力してください <ESC>中止 <TAB>行末 <CTRL-R>初期値");
  FormItem text = FormItem::make_text("", line, initial.data(), kMenuParameterBytes, accept_all);
  std::array<FormItem*, 2> items{&label, &text};
  if (form_run(Form{.column = 3, .row = 15, .width = 76, .items = items}) != 1) {
    // Leaving the form runs nothing, but the frames erased for it must come back.
    menu_draw_grid();
    return;
  }
  dos_shell(line.data());
  after_shell();
}

// The form works on copies while the slot's own texts serve as the initial values, so leaving it
// without acceptance changes nothing.
void enter_slot() {
  MenuState& m = menu_state();
  MenuSlot& slot = m.slots[static_cast<size_t>(m.cur)];
  erase_lower_frames();
  std::array<char, kMenuTitleBytes + 1> title = slot.title;
  std::array<char, kMenuCommandBytes + 1> command = slot.command;
  FormItem title_item =
      FormItem::make_text("メニュー表示タイトル", title, slot.title.data(), kMenuTitleBytes, accept_all);
  FormItem command_item =
      FormItem::make_text("    実行プログラム名", command, slot.command.data(), kMenuCommandBytes, accept_all);
  std::array<FormItem*, 2> items{&title_item, &command_item};
  if (form_run(Form{.column = 3, .row = 15, .width = 76, .items = items}) == 1) {
    m.changed = true;
    // An empty title can be accepted too. The slot then counts as free, and menu_text leaves it
    // out of the file together with its command.
    slot.title = title;
    slot.command = command;
    slot.number = static_cast<uint16_t>(m.cur + 1);
    menu_save();
  }
  menu_draw_grid();
}

void delete_slot() {
  MenuState& m = menu_state();
  MenuSlot& slot = m.slots[static_cast<size_t>(m.cur)];
  if (slot.title[0] == 0) return not_registered();
  if (msg_confirm("アプリケーションを削除します. <RET>削除  <ESC>中止") != 1) return;
  m.changed = true;
  // The first title byte marks a slot as used, so clearing it frees the slot; the number stays and
  // is still shown in the cell.
  slot.title.fill(0);
  slot.command.fill(0);
  menu_save();
  menu_draw_grid();
}

}  // namespace

MenuState& menu_state() {
  static MenuState m;
  return m;
}

void menu_draw_grid() {
  MenuState& m = menu_state();
  // Cells come first, then the frames of all seven rows, which also restores those a form had
  // erased.
  for (int i = 0; i < kView; ++i) draw_cell(m.top + i, m.top + i == m.cur);
  frames(0, kGridRows - 1, 0xFF);
}

void menu_draw_screen() {
  scr_set_attr(attr::kCyan);
  scr_clear();
  scr_locate(0, 0);
  scr_set_attr(attr::kWhite);
  scr_puts(" 電算写植入力支援システム Typrex Version 5.0A");
  scr_locate(0, 1);
  scr_set_attr(attr::kCyan);
  std::string rule;
  for (int i = 0; i < 40; ++i) rule += "\x86\xA2";
  const char notice[] = " 登録したアプリケーションを選んで実行します ";
  // Division binds before the mask, which rounds the start down to an even byte so that no
  // two-byte line character is split. A 46-byte notice would give 17, rounded to 16.
  size_t at = (rule.size() - (sizeof notice - 1)) / 2 & ~size_t{1};
  rule.replace(at, sizeof notice - 1, notice);
  scr_puts(rule.substr(0, 80).c_str());
  scr_locate(0, 2);
  scr_set_attr(attr::kWhite);
  scr_puts(" ■ アプリケーション実行メニュー");
  scr_fill_attr(0, 2, 4, attr::kYellow);
  menu_draw_grid();
  ui_status_line("アプリケーションを選んで下さい", "<RET>実行 <SHIFT+RET>ﾊﾟﾗﾒｰﾀ付き実行 <f･1>登録");
  const char* const labels[10] = {"A登録  ", "D削除  ", "       ", "       ", "Fﾌｧｲﾗ  ",
                                  "X実行  ", "       ", "       ", "       ", "Q終了  "};
  ui_fkey_line(labels);
}

int menu_loop() {
  MenuState& m = menu_state();
  for (;;) {
    draw_cell(m.cur, true);
    KeyCode k = kbd_get();
    // The highlight is removed before the key is acted on, because a move changes m.cur and the
    // old cell could no longer be found.
    draw_cell(m.cur, false);
    char letter = key_letter(k);
    std::optional<ListMove> move = list_move_of(k, false);
    if (k == key::kSpace) move = ListMove::kForward;
    if (move) {
      // Within a page the two draw_cell calls of the loop are enough; a new page needs the full
      // grid.
      if (list_view().move(*move) == ListRedraw::kPage) menu_draw_grid();
    } else if (k == key::kRet || letter == 'X') {
      // Bit 0 is SHIFT. As letters are folded to upper case, SHIFT+X opens the parameter form just
      // as SHIFT+RET does, while f6 runs the slot directly.
      if (pc98::kbd_shift_state() & 1) {
        run_with_parameters();
      } else {
        run_slot();
      }
    } else if (k == key::f(6)) {
      run_slot();
    } else if (k == key::f(1) || letter == 'A') {
      enter_slot();
    } else if (k == key::f(2) || letter == 'D') {
      delete_slot();
    } else if (k == key::f(5) || k == key::kTab || letter == 'F') {
      return -1;
    } else if (k == key::f(10) || letter == 'Q') {
      return 0;
    }
  }
}

void txmenu_main() {
  con_init();
  gfx_frame_mode();
  env_load();  // only for env_dir
  if (!menu_load()) {
    gfx_clear_planes(1);
    con_exit(0);
  }
  for (;;) {
    menu_draw_screen();
    if (menu_loop() != -1) break;
    // Should the chain come back, the loop draws the screen again and the menu goes on.
    prog_chain("TX5.EXE", "/D");
  }
  gfx_clear_planes(1);
  con_exit(0);
}
