// The drive selection screen: the drive line, the cursor over it and RET to
// take a drive; f･10 and Q quit.
#include <cstring>

#include "skfloppy/disk.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "tx5/shell/screens.h"

namespace {

constexpr const char* kDriveSelectLabels[10] = {"E設定  ", "T対応表", "F初期化", "C複写  ", "Mﾒﾆｭｰ  ",
                                                "       ", "       ", "       ", "       ", "Q終了  "};

int last_drive() { return skfloppy::DriveCount() - 1; }

void draw_drive_line(ScreenOrigin origin) {
  static constexpr char kDriveLine[] = "A:  B:  C:  D:  E:  F:  G:  H:  I:  J:  K:  L:  M:  N:  ";
  char line[sizeof kDriveLine];
  std::memcpy(line, kDriveLine, sizeof line);
  int last = last_drive();
  if (last >= 0 && last < 14) line[last * 4 + 2] = '\0';
  scr_set_attr(attr::kCyan);
  scr_locate(origin.column + 1, origin.row + 1);
  scr_blanks(80);
  scr_puts("　　ドライブ名 : ");
  scr_locate(origin.column + 1 + 17, origin.row + 1);
  scr_puts(line);
}

void mark_drive(ScreenOrigin origin, int drive, uint16_t attribute) {
  scr_fill_attr(origin.column + 17 + 4 * drive, origin.row + 1, 4, attribute);
}

}  // namespace

void clear_list_window(ScreenOrigin origin) {
  scr_set_attr(attr::kCyan);
  for (int row = origin.row + 2; row <= origin.row + 2 + tx5().list_height + 1; ++row) {
    scr_locate(0, row);
    scr_blanks(80);
  }
}

int drive_select_screen(ScreenOrigin origin) {
  Tx5State& s = tx5();
  clear_list_window(origin);
  s.target_kind = kMediumNone;
  if (s.normal_mode) ui_title_product();
  draw_drive_line(origin);
  ui_title_bar(s.caption, "ドライブ指定");
  ui_fkey_line(kDriveSelectLabels);

  const int last = last_drive();
  if (s.preselected_drive) {
    s.direct_entry = 1;
    s.current_drive = s.preselected_drive - 'A';
    if (s.current_drive >= 0 && s.current_drive <= last) {
      mark_drive(origin, s.current_drive, attr::kWhiteReverse);
      return kScreenRet;
    }
  }
  if (s.current_drive < 0 || s.current_drive > last) s.current_drive = 0;
  for (;;) {
    mark_drive(origin, s.current_drive, attr::kWhiteReverse);
    KeyCode k = kbd_get();
    mark_drive(origin, s.current_drive, attr::kCyan);
    if (s.normal_mode && (k == key::f(10) || k == 0x1051 || k == 0x1071)) return kScreenEsc;
    switch (k) {
      case key::kLeft: case key::kBs:
        s.current_drive = s.current_drive == 0 ? last : s.current_drive - 1;
        break;
      case key::kRight: case key::kSpace:
        s.current_drive = s.current_drive == last ? 0 : s.current_drive + 1;
        break;
      case key::kRet:
        mark_drive(origin, s.current_drive, attr::kWhiteReverse);
        return kScreenRet;
      case key::kEsc:
        if (!s.normal_mode) return kScreenEsc;
        break;
      default:
        break;
    }
  }
}
