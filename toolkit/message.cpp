// The message row and the DOS drive-error handler.
#include "toolkit/message.h"

#include <array>
#include <cstring>
#include <string>

#include "pc98/core/unattended.h"
#include "toolkit/fep.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

// Borrows the message row for a question and puts back the row, the cursor position and the
// attribute afterwards. Other keys are ignored, so the answer is 1 or 0; prog_launch tries again
// on 1 and gives up on 0.
int msg_confirm(const char* text) {
  const int column = scr_column(), row = scr_row();
  const uint16_t attribute = scr_attr();
  fep_off();
  scr_save_row(kRowMessage);
  scr_locate(0, kRowMessage);
  scr_set_attr(attr::kWhite);
  scr_blanks(80);
  scr_locate(0, kRowMessage);
  scr_puts(text);
  scr_locate(74, kRowMessage);
  scr_set_attr(attr::kWhiteReverse);
  scr_puts(" 了解 ");
  scr_cursor(0, 0);
  snd_beep();
  int answer = -1;
  while (answer < 0) {
    switch (kbd_get()) {
      case key::kEsc:
      case 0x2E4E:
      case 0x2E6E: answer = 0; break;
      case key::kRet:
      case 0x1559:
      case 0x1579: answer = 1; break;
      default: break;
    }
  }
  scr_restore_row(kRowMessage);
  scr_locate(column, row);
  scr_set_attr(attribute);
  return answer;
}

namespace {

// Indexed by the low four bits of the error code, so it needs all sixteen entries.
constexpr std::array<const char*, 16> kDriveErrors = {
    "DOS ディスク書込み禁止",
    "DOS *存在しないユニット番号",
    "DOS フロッピーをセットして下さい",
    "DOS *無効なコマンドの指定",
    "DOS このディスクは扱えません",
    "DOS *リクエストヘッダの長さの誤り",
    "DOS このディスクは扱えません",
    "DOS *無効なメディアタイプの指定",
    "DOS このディスクは扱えません",
    "DOS *プリンタ用紙切れ",
    "DOS *書込みエラーの発生",
    "DOS *読出しエラーの発生",
    "DOS *その他のエラーの発生",
    "DOS *未定義エラー",
    "DOS *未定義エラー",
    "DOS *不正なディスクの交換",
};

// The drive suffix: bytes 10 and 11 take the drive letter and ':'.
char g_drive_suffix[] = " ドライブ ■　<RET>再実行  <ESC>中止";

}  // namespace

int drive_error_handler(int code, uint16_t ax) {
  // In Shift-JIS the blank, four kana and blank before the mark take 10 bytes, so rewording that
  // part moves the offsets. Drive 0 becomes A.
  g_drive_suffix[10] = static_cast<char>('A' + (ax & 0xFF));
  g_drive_suffix[11] = ':';
  std::string message = kDriveErrors[static_cast<size_t>(code & 0x0F)];
  message += g_drive_suffix;
  pc98::note_unattended(message.c_str());  // nothing unless unattended
  // The suffix offers RET to retry and ESC to stop, matching the answers 1 and 0.
  return msg_confirm(message.c_str());
}
