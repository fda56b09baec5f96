// Start-up, the screen dispatcher and the exit of TX5.
#include "tx5/shell/dispatcher.h"

#include <cstdio>
#include <cstring>

#include "pc98/core/bios.h"
#include "pc98/core/machine.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/dos/dos.h"
#include "skfloppy/commands.h"
#include "skfloppy/disk.h"
#include "toolkit/launch.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"
#include "tx5/shell/screens.h"
#include "tx5/shell/start_dir.h"
#include "tx5/shell/startup_config.h"

namespace {

constexpr uint16_t kResidentAnswer = 0x1234;

}  // namespace

void remove_work_files() {
  const char letter = tx5().sk_work_file[0];
  // A first byte outside A to Z names no work drive, and this range test must come first because
  // letter - 'A' is then used as a drive number. The ready test keeps the deletes off a drive that
  // cannot answer.
  if (letter < 'A' || letter > 'Z' || !pc98::dos_drive_ready(letter - 'A')) return;
  pc98::dos_delete(skfloppy::sk_work_file1(letter).c_str());
  pc98::dos_delete(skfloppy::sk_work_file2(letter).c_str());
}

void draw_list_frame(ScreenOrigin origin, uint8_t mask) {
  frame_draw_header(origin.column + 1, origin.row + 1, 81, 2 * tx5().list_height, mask);
}

int screen_dispatcher(ScreenOrigin origin) {
  Tx5State& s = tx5();
  scr_set_attr(attr::kCyan);
  ui_title_product();
  draw_list_frame(origin, 0xFF);
  for (;;) {
    if (drive_select_screen(origin) == kScreenEsc) {
      s.preselected_drive = 0;
      return kScreenEsc;
    }
    // drive_select_screen returns at once for a valid preselected drive, so the letter has to be
    // used up here. If it stayed set, this loop would enter the same drive again and again.
    s.preselected_drive = 0;
    const char letter = static_cast<char>('A' + s.current_drive);
    bool ready = true;
    // RET senses the drive again; ESC leaves ready false and leads back to the drive selection.
    while (skfloppy::SenseDrive(letter) == 0) {
      if (!msg_confirm("ドライブの準備ができていません  <ESC>中止 <RET>再試行")) {
        ready = false;
        break;
      }
    }
    if (!ready) continue;
    if (skfloppy::IsSkCapableDrive(letter) && pc98::disk_unformatted(skfloppy::DriveUnit(letter))) {
      msg_confirm("フロッピーがフォーマットされていません. TXFORMAT でフォーマットして下さい");
      continue;
    }
    if (s.sort_order == 4) s.sort_order = 2;  // SK names have no extension
    int result = sk_side_entry(origin);
    // An answer of 2 from the SK side passes the drive on to the DOS side.
    if (result == 2) {
      result = dos_side_entry(origin);
      if (result == kScreenEsc) continue;
    }
    if (result == kScreenEnd || result == kScreenRet) {
      draw_list_frame(origin, 0);
      return result;
    }
  }
}

int tx5_main(int argc, char** argv) {
  con_init();
  pc98::int_ff_hook(kResidentAnswer);
  gfx_frame_mode();
  scr_set_crt_mode(1);
  // Must run before a tool or screen can change the directory, since return_to_start_directory
  // goes back to what is recorded here.
  record_start_directory();
  tx5_apply_config(argc, argv);

  Tx5State& s = tx5();
  s.list_height = 13;
  gfx_clear_planes(0);
  scr_set_attr(attr::kCyan);
  scr_clear();
  s.medium_kind = kMediumNone;
  s.target_kind = kMediumNone;
  screen_dispatcher(kOriginNormal);

  remove_work_files();
  return_to_start_directory();
  gfx_clear_planes(1);
  pc98::int_ff_hook(0);
  con_exit(0);
}
