// The drive selection screen: the drive line, the cursor over it and RET to
// take a drive; the opening title; the tool programs on the function keys;
// the direction header and medium marks of target mode.
#include <cstring>
#include <string>

#include "pc98/core/bios.h"
#include "skfloppy/disk.h"
#include "toolkit/help.h"
#include "toolkit/keyboard.h"
#include "toolkit/launch.h"
#include "toolkit/screen.h"
#include "tx5/shell/dispatcher.h"
#include "tx5/shell/screens.h"
#include "tx5/shell/start_dir.h"
#include "tx5/shell/startup_config.h"

namespace {

constexpr const char* kDriveSelectLabels[10] = {"E設定  ", "T対応表", "F初期化", "C複写  ", "Mﾒﾆｭｰ  ",
                                                "       ", "       ", "       ", "       ", "Q終了  "};

// Three headers for each source medium, in the order no target, DOS, SK. draw_direction_header
// computes the index from the two kinds, so the order must not change.
constexpr const char* kDirectionHeaders[6] = {"【ＤＯＳモード】", "【ＤＯＳ→ＤＯＳ】", "【ＤＯＳ→ＳＫ】",
                                              "【ＳＫモード】",   "【ＳＫ→ＤＯＳ】",   "【ＳＫ→ＳＫ】"};

constexpr const char* kTitleLines[3] = {"  　　     電算写植入力支援システム     　　",
                                        "    Typrex Version 5.0A 《基本システム》     ",
                                        "       For NEC PC-9800/EPSON PC Series       "};
constexpr int kTitleColumn = 19, kTitleRow = 7, kTitleWidth = 48, kTitleHeight = 7;

// The drive line has cells for A: to N:; drives past N: are not offered.
constexpr int kDriveCells = 14;

// Index of the last drive offered, counted from 0 for A:. Five drives give 4; twenty give 13, the
// last cell of the line; none gives -1, which draw_drive_line shows as an empty line.
int last_drive() {
  const int last = skfloppy::DriveCount() - 1;
  return last < kDriveCells ? last : kDriveCells - 1;
}

void draw_drive_line(ScreenOrigin origin) {
  static constexpr char kDriveLine[] = "A:  B:  C:  D:  E:  F:  G:  H:  I:  J:  K:  L:  M:  N:  ";
  char line[sizeof kDriveLine];
  std::memcpy(line, kDriveLine, sizeof line);
  // Each drive takes four bytes, letter, colon and two blanks, and the line is cut right behind
  // the last colon. With last = 2 the NUL goes to byte 10 and "A:  B:  C:" remains.
  const int last = last_drive();
  if (last >= 0)
    line[last * 4 + 2] = '\0';
  else
    line[0] = '\0';
  scr_set_attr(attr::kCyan);
  scr_locate(origin.column + 1, origin.row + 1);
  scr_blanks(80);
  scr_puts("　　ドライブ名 : ");
  scr_locate(origin.column + 1 + 17, origin.row + 1);
  scr_puts(line);
}

// The line's text starts at column 18 from the origin, so the bar of four cells starts one to the
// left of it and covers a blank, the letter, the colon and a blank.
void mark_drive(ScreenOrigin origin, int drive, uint16_t attribute) {
  scr_fill_attr(origin.column + 17 + 4 * drive, origin.row + 1, 4, attribute);
}

bool is_key(KeyCode k, char upper) {
  const char c = static_cast<char>(k & 0xFF);
  return c == upper || c == static_cast<char>(upper - 'A' + 'a');
}

// Before a tool program: the title box goes, the start drive and its start
// directory become current (the tools find the installation's TX.ENV
// there), the screen is kept.
void before_tool() {
  erase_title_box();
  return_to_start_directory();
  scr_save_heap();
}

// The program that ran may have changed display pages, colours and screen mode, so these are set
// again before the frame is redrawn and the saved screen restored.
void after_tool(ScreenOrigin origin) {
  pc98::port_out(0xA4, 0);  // display page 0
  pc98::port_out(0xA6, 0);  // processor page 0
  pc98::port_out(0xA2, 0x0D);
  tx5_apply_window_colour();
  scr_set_crt_mode(1);
  draw_list_frame(origin, 0xFF);
  show_opening_title();
  scr_restore_heap();
}

void run_tool(ScreenOrigin origin, const char* program) {
  before_tool();
  prog_launch(kSpawnWait, program, "");
  after_tool(origin);
}

// Tool keys and HELP of normal mode; true when the key was one of them.
bool tool_key(ScreenOrigin origin, KeyCode k) {
  if (k == key::f(1) || is_key(k, 'E')) {
    run_tool(origin, "TXENV.EXE");
    tx5_reload_config();
  } else if (k == key::f(2) || is_key(k, 'T')) {
    run_tool(origin, "TXTBL.EXE");
  } else if (k == key::f(3) || is_key(k, 'F')) {
    run_tool(origin, "TXFORMAT.EXE");
  } else if (k == key::f(4) || is_key(k, 'C')) {
    run_tool(origin, "TXVCOPY.EXE");
  } else if (k == key::f(5) || k == key::kTab || is_key(k, 'M')) {
    before_tool();
    // The work files go before the chain, because a successful chain does not come back to the
    // clean-up at the end of tx5_main.
    remove_work_files();
    prog_chain("TXMENU.COM", "");
    after_tool(origin);  // only when it could not be started
  } else if (k == key::kHelp) {
    erase_title_box();
    draw_list_frame(origin, 0);
    help_drive_select();
    draw_list_frame(origin, 0xFF);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void clear_list_window(ScreenOrigin origin) {
  scr_set_attr(attr::kCyan);
  // Covers the two heading rows, the list rows and the frame's edge over the full width, starting
  // at column 0 whatever the origin's column is. A list height of 13 clears 15 rows.
  for (int row = origin.row + 2; row <= origin.row + 2 + tx5().list_height + 1; ++row) {
    scr_locate(0, row);
    scr_blanks(80);
  }
}

void set_medium_kind(int kind) {
  Tx5State& s = tx5();
  // In target mode only the target changes, so the source's kind survives and the header can show
  // both. A new source in normal mode drops the former target.
  if (!s.normal_mode) {
    s.target_kind = kind;
  } else {
    s.medium_kind = kind;
    s.target_kind = kMediumNone;
  }
}

void draw_direction_header() {
  const Tx5State& s = tx5();
  // Source SK (2) with target DOS (1) gives (2 - 1) * 3 + 1 = 4, the SK to DOS header. Without a
  // source the index is negative or past the row it belongs to, hence the range test before the
  // table is read.
  const int index = (s.medium_kind - 1) * 3 + s.target_kind;
  if (index >= 0 && index < 6) {
    const char* text = kDirectionHeaders[index];
    const int length = static_cast<int>(std::strlen(text));
    std::string header(length < 17 ? static_cast<size_t>(17 - length) : 0, ' ');
    header += text;
    scr_set_attr(attr::kWhiteReverse);
    scr_locate(80 - static_cast<int>(header.size()), 0);
    scr_puts(header.c_str());
  }
  auto mark = [](int row, int kind) {
    scr_set_attr(kind == kMediumSk ? attr::kGreen : attr::kYellow);
    scr_locate(0, row);
    scr_puts("  ■ ");
  };
  if (s.medium_kind != kMediumNone) mark(2, s.medium_kind);
  if (s.target_kind != kMediumNone) mark(11, s.target_kind);
}

void show_opening_title() {
  Tx5State& s = tx5();
  // The title is drawn once: the flag is cleared below, so the calls made on each pass of the
  // selection loop and after a tool do nothing until it is set again.
  if (!s.title_pending) return;
  scr_set_attr(attr::kWhite);
  frame_draw(kTitleColumn, kTitleRow, kTitleWidth, kTitleHeight, 0xFF);
  for (int i = 0; i < 3; ++i) {
    scr_locate(kTitleColumn, kTitleRow + i);
    scr_puts(kTitleLines[i]);
  }
  s.title_pending = 0;
}

void erase_title_box() {
  frame_draw(kTitleColumn, kTitleRow, kTitleWidth, kTitleHeight, 0);
  scr_set_attr(attr::kCyan);
  for (int row = kTitleRow; row < kTitleRow + kTitleHeight; ++row) {
    scr_locate(kTitleColumn, row);
    scr_blanks(kTitleWidth);
  }
}

int drive_select_screen(ScreenOrigin origin) {
  Tx5State& s = tx5();
  clear_list_window(origin);
  s.target_kind = kMediumNone;
  if (s.normal_mode) ui_title_product();
  draw_drive_line(origin);
  ui_title_bar(s.caption, "ドライブ指定");
  if (!s.normal_mode) draw_direction_header();
  ui_fkey_line(kDriveSelectLabels);

  const int last = last_drive();
  // A preselected drive in range is taken without waiting for a key. One out of range leaves
  // direct_entry set all the same, and the selection goes on by hand from A:.
  if (s.preselected_drive) {
    s.direct_entry = 1;
    s.current_drive = s.preselected_drive - 'A';
    if (s.current_drive >= 0 && s.current_drive <= last) {
      mark_drive(origin, s.current_drive, attr::kWhiteReverse);
      erase_title_box();
      return kScreenRet;
    }
  }
  if (s.current_drive < 0 || s.current_drive > last) s.current_drive = 0;
  for (;;) {
    mark_drive(origin, s.current_drive, attr::kWhiteReverse);
    if (s.normal_mode) show_opening_title();
    const KeyCode k = kbd_get();
    // The bar is taken off before the key is handled, because the key may move the cursor; the
    // next pass or RET puts it back.
    mark_drive(origin, s.current_drive, attr::kCyan);
    // Leaving with F10 or Q and the tool keys belong to normal mode. In target mode ESC cancels
    // instead, while in normal mode ESC does nothing.
    if (s.normal_mode) {
      if (k == key::f(10) || is_key(k, 'Q')) return kScreenEsc;
      if (tool_key(origin, k)) continue;
    }
    switch (k) {
      case key::kLeft:
      // The cursor wraps at both ends: with A: to E:, left from A: goes to E: and right from E:
      // goes to A:.
      case key::kBs: s.current_drive = s.current_drive == 0 ? last : s.current_drive - 1; break;
      case key::kRight:
      case key::kSpace: s.current_drive = s.current_drive == last ? 0 : s.current_drive + 1; break;
      case key::kRet:
        if (s.normal_mode) erase_title_box();
        mark_drive(origin, s.current_drive, attr::kWhiteReverse);
        return kScreenRet;
      case key::kEsc:
        if (!s.normal_mode) return kScreenEsc;
        break;
      default: break;
    }
  }
}
