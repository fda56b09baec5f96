#include "format/formatter.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "pc98/core/bios.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/dos/dos.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "toolkit/forms.h"
#include "toolkit/message.h"
#include "toolkit/progress_bar.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"
#include "toolkit/tool_console.h"

namespace {

constexpr int kDataTypeChoices = static_cast<int>(skfloppy::kDataTypes.size());
constexpr int kVolumeBytes = 6;
constexpr int kTotalTracks = 152;

constexpr uint8_t kStatusNoMedium = 0x60;
constexpr uint8_t kStatusProtected = 0x70;

constexpr const char* kBadVolume = "ボリューム名が間違っています";
constexpr const char* kDone = "初期化が終了しました";

// The confirmation with the chosen drive as a full-width letter: the
// second byte of "Ａ" in Shift-JIS is 60h + the drive index.
std::string confirm_text(int drive) {
  std::string text = "ドライブ Ａ を初期化します   <ESC>中止 <RET>実行";
  const std::string letter = "Ａ";
  const size_t at = text.find(letter);
  text[at + 1] = static_cast<char>(0x60 + drive);
  return text;
}

}  // namespace

int validate_volume_name(char* text) {
  str_upcase_sjis(text);
  if (skfloppy::is_valid_volume_name(text)) return 1;
  msg_confirm(kBadVolume);
  return 0;
}

Formatter::Formatter() {
  skfloppy::fresh_volume(template_);
  skfloppy::to_ebcdic(template_);
}

void Formatter::take_settings(const EnvRecord& env) {
  choices_.drive = env.format_drive < kDriveChoices ? env.format_drive : 0;
  choices_.data_type = env.format_data_type < kDataTypeChoices ? env.format_data_type : 0;
  choices_.volume.fill('\0');
  for (int i = 0; i < kVolumeBytes && env.format_volume[i] != '\0'; ++i) choices_.volume[i] = env.format_volume[i];
}

void Formatter::store_settings(EnvRecord& env) const {
  env.format_drive = static_cast<uint16_t>(choices_.drive);
  env.format_volume.fill('\0');
  std::memcpy(env.format_volume.data(), choices_.volume.data(),
              std::min<size_t>(kVolumeBytes, std::strlen(choices_.volume.data())));
  env.format_data_type = static_cast<uint16_t>(choices_.data_type);
}

bool Formatter::run_form() {
  for (;;) {
    int drive = choices_.drive;
    int data_type = choices_.data_type;
    std::array<char, 7> initial = choices_.volume;
    std::array<char, 7> volume = choices_.volume;
    FormItem drive_item = FormItem::make_choice("ドライブ名　", kDriveOptions, drive, &drive);
    FormItem volume_item =
        FormItem::make_text("ボリューム名", volume, initial.data(), kVolumeBytes, validate_volume_name);
    FormItem type_item = FormItem::make_choice("データ種別　", std::span<const char* const>(skfloppy::kDataTypes),
                                               data_type, &data_type);
    FormItem* const items[] = {&drive_item, &volume_item, &type_item};
    const Form form{.column = 3, .row = 6, .width = 52, .items = items};
    if (form_run(form) != 1) return false;
    choices_.drive = drive;
    choices_.data_type = data_type;
    // RET on a choice item ends the form without the field's validator
    // having seen the name, so it is checked here before any format.
    const bool valid = validate_volume_name(volume.data()) != 0;
    choices_.volume = volume;
    if (valid) return true;
  }
}

int Formatter::logical_format(uint8_t unit) {
  pc98::port_out(0xA6, 0);
  skfloppy::IndexImage image = skfloppy::shared_index_image();
  std::copy(template_.begin(), template_.end(), image.begin());
  return skfloppy::WriteLabelCylinder(unit, image);
}

void Formatter::format() {
  const char letter = static_cast<char>('A' + choices_.drive);
  if (!skfloppy::IsSkCapableDrive(letter)) {
    msg_confirm("このドライブは指定できません");
    return;
  }
  const uint8_t unit = skfloppy::DriveUnit(letter);
  if (msg_confirm(confirm_text(choices_.drive).c_str()) != 1) return;

  // Volume name and data type into the volume label, as EBCDIC.
  std::span<uint8_t> vol(template_.data() + skfloppy::kVolumeLabelOffset, skfloppy::kRecordBytes);
  std::fill(vol.begin() + 4, vol.begin() + 10, static_cast<uint8_t>(' '));
  const size_t name_bytes = std::min<size_t>(kVolumeBytes, std::strlen(choices_.volume.data()));
  std::copy_n(choices_.volume.data(), name_bytes, vol.begin() + 4);
  std::copy_n(skfloppy::kDataTypes[static_cast<size_t>(choices_.data_type)], 4, vol.begin() + 37);
  skfloppy::to_ebcdic(vol.subspan(4, 6));
  skfloppy::to_ebcdic(vol.subspan(37, 4));

  scr_set_attr(attr::kWhite);
  scr_locate(0, kRowMessage);
  scr_blanks(80);
  scr_locate(0, kRowMessage);
  scr_puts("初期化中です...");

  switch (logical_format(unit)) {
    case 0: msg_confirm(kDone); return;
    case kStatusNoMedium: msg_confirm("フロッピーがセットされていません"); return;
    case kStatusProtected: msg_confirm("フロッピーが書込み保護されています"); return;
    default:  // no SK layout on the floppy yet
      physical_format(unit);
      return;
  }
}

void Formatter::physical_format(uint8_t unit) {
  if (msg_confirm("物理フォーマットをします <RET>初期化する  <ESC>中止") != 1) return;
  ProgressBar bar(1, 7, "初期化中です ", kTotalTracks);
  bar.draw();
  const char* failure = nullptr;
  {
    // The whole format lands when it is complete: a failure on the way
    // leaves the floppy image as it was.  The batch ends before any message.
    pc98::DiskBatch batch(unit);
    if (skfloppy::FormatSkDisk(unit, [&](int track) { bar.set(track); }) != 0)
      failure = "物理フォーマットに失敗しました";
    else if (logical_format(unit) != 0)
      failure = "論理フォーマットに失敗しました";
    else if (!batch.commit())
      failure = "物理フォーマットに失敗しました";
  }
  if (failure) {
    msg_confirm(failure);
    return;
  }
  bar.finish();
  bar.erase();
  msg_confirm(kDone);
}

int txformat_main() {
  Formatter formatter;
  // A TX.ENV that could not be read is the user's and stays as it is: the
  // settings are written back only over the record they were read from.
  const bool loaded = env_load() == 1;
  if (loaded) formatter.take_settings(env_record());
  for (;;) {
    ui_fkey_line(kBlankFkeyLabels);
    ui_title_bar("フロッピーディスク初期化", "写研");
    if (!formatter.run_form()) break;
    formatter.format();
    pc98::dos_reset_disk();
  }
  if (loaded) {
    formatter.store_settings(env_record());
    env_save();
  }
  return 0;
}
