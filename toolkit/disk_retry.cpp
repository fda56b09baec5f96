/*
 * Turns a failed floppy transfer into a one-row question and the key pressed into a bool. A status
 * byte is sorted into a FloppyMessage, that into a text holding "*", and disk_message_dialog puts
 * in the drive letter, shows the text and waits for a key. The retry and message dialogs all end
 * there, so it alone saves and restores the row, attribute and cursor.
 */
#include "toolkit/disk_retry.h"

#include <string>

#include "pc98/core/bios.h"
#include "pc98/core/machine.h"
#include "pc98/core/unattended.h"
#include "toolkit/line_edit.h"
#include "toolkit/screen.h"

namespace {

// The letter of the first DOS drive from A: whose DA/UA is unit; '?' when none.
char drive_letter_of(uint8_t unit) {
  // The table ends at its first zero entry, so a unit of 0 is never found and gives '?'. With
  // entries 0x90, 0x91, 0 the unit 0x91 gives 'B'.
  const auto& table = pc98::state().dos.daua;
  for (int i = 0; i < pc98::kDriveLetters && table[i] != 0; ++i)
    if (table[i] == unit) return static_cast<char>('A' + i);
  return '?';
}

}  // namespace

// Only the high four bits decide: 0x72 is write-protected, while 0x5F, 0x80 and even 0 fall to the
// last case.
FloppyMessage floppy_message_of_status(uint8_t status) {
  if (status >= 0x60 && status <= 0x6F) return FloppyMessage::kNoFloppy;
  if (status >= 0x70 && status <= 0x7F) return FloppyMessage::kWriteProtected;
  return FloppyMessage::kNotSkFloppy;
}

const char* floppy_message_text(FloppyMessage message) {
  switch (message) {
    case FloppyMessage::kNoFloppy: return "フロッピーをセットして下さい  ドライブ *: <ESC>中止  <RET>もう一度";
    case FloppyMessage::kWriteProtected: return "フロッピー書込み禁止          ドライブ *: <ESC>中止  <RET>もう一度";
    case FloppyMessage::kNotSkFloppy: return "写研フロッピーではありません  ドライブ *: <ESC>中止";
    case FloppyMessage::kFileNotFound: return "ファイルが見つかりません      ドライブ *: <ESC>中止";
    case FloppyMessage::kSameName: return "同名のレーベルがあります      ドライブ *: <ESC>レーベル名入力  <RET>上書き";
    case FloppyMessage::kIndexFull: return "索引シリンダがいっぱいです    ドライブ *: <ESC>中止";
    case FloppyMessage::kDiskFull: return "フロッピーがいっぱいです      ドライブ *: <ESC>中止";
  }
  return "";
}

std::string floppy_message_for(uint8_t unit, FloppyMessage message) {
  std::string text(floppy_message_text(message));
  // A plain byte search is enough, as no second byte of a Shift-JIS pair is as low as "*" (0x2A).
  if (const size_t star = text.find('*'); star != std::string::npos) text[star] = drive_letter_of(unit);
  return text;
}

bool floppy_message_dialog(uint8_t unit, FloppyMessage message) {
  return disk_message_dialog(unit, floppy_message_text(message));
}

bool other_name_prompt(std::span<char, 12> typed, int (*accepts)(char* text)) {
  return input_box(2, 14, 11, typed, "", "登録するファイル名を入力して下さい. <ESC>中止", accepts) != 0;
}

const char* disk_retry_message(uint8_t status) { return floppy_message_text(floppy_message_of_status(status)); }

bool disk_retry_dialog(uint8_t unit, uint8_t status) { return disk_message_dialog(unit, disk_retry_message(status)); }

bool disk_retry_dialog_noted(uint8_t unit, uint8_t status) {
  // Noted before the dialog, which does not return until a key answers it.
  pc98::note_unattended(floppy_message_for(unit, floppy_message_of_status(status)).c_str());
  return disk_message_dialog(unit, disk_retry_message(status));
}

bool disk_message_dialog(uint8_t unit, const char* text) {
  std::string message(text);
  const size_t star = message.find('*');
  if (star != std::string::npos) message[star] = drive_letter_of(unit);
  const int row = (pc98::crt_read_mode() & 1) ? kRowMessage : pc98::kTextRowsMax - 1;
  const int saved_column = scr_column(), saved_row = scr_row();
  const uint16_t saved_attr = scr_attr();
  scr_save_row(row);
  scr_locate(0, row);
  scr_set_attr(0xC5);
  scr_blanks(kScreenColumns);
  scr_locate(0, row);
  scr_puts(message.c_str());
  // A RET or ESC still held from before must not answer the dialog.
  while (pc98::kbd_group_held(3)) {}
  while (pc98::kbd_group_held(0)) {}
  // Done only once the keys are up: earlier, auto-repeat of a held key could still put it in the
  // buffer.
  pc98::kbd_initialise();
  snd_beep();
  bool retry = false;
  for (;;) {
    const pc98::KeyCode key = pc98::kbd_read();
    // The low byte is the character; anything but RET and ESC keeps the loop waiting.
    const uint8_t ch = static_cast<uint8_t>(key & 0xFF);
    if (ch == 0x0D) {
      retry = true;
      break;
    }
    if (ch == 0x1B) break;
  }
  scr_restore_row(row);
  scr_set_attr(saved_attr);
  scr_locate(saved_column, saved_row);
  return retry;
}
