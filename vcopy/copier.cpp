#include "vcopy/copier.h"

#include <algorithm>

#include "pc98/disk/disk_bios.h"
#include "skfloppy/disk.h"
#include "toolkit/forms.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"
#include "toolkit/tool_console.h"

namespace {

constexpr uint8_t kReadTrack = 0x56;
constexpr uint8_t kWriteTrack = 0x55;
// A track read answering 10h has its data: the copier takes it as read.
constexpr uint8_t kReadAccepted = 0x10;

constexpr const char* kFailed = "複写に失敗しました";

int drive_index(uint16_t value) { return value < kDriveChoices ? value : 0; }

}  // namespace

Copier::Copier() : transfer_(skfloppy::TransferTrack), buffers_(static_cast<size_t>(kBatchTracks)) {}

void Copier::take_settings(const EnvRecord& env) {
  choices_.source = drive_index(env.copy_source_drive);
  choices_.destination = drive_index(env.copy_dest_drive);
}

void Copier::store_settings(EnvRecord& env) const {
  env.copy_source_drive = static_cast<uint16_t>(choices_.source);
  env.copy_dest_drive = static_cast<uint16_t>(choices_.destination);
}

int Copier::dialog() {
  scr_set_attr(attr::kWhite);
  ui_title_bar("フロッピーディスク複写", "写研");
  ui_fkey_line(kBlankFkeyLabels);
  for (;;) {
    int source = choices_.source;
    int destination = choices_.destination;
    FormItem source_item = FormItem::make_choice("送り側ドライブ名　", kDriveOptions, source, &source);
    FormItem dest_item = FormItem::make_choice("受け側ドライブ名　", kDriveOptions, destination, &destination);
    FormItem* const items[] = {&source_item, &dest_item};
    const Form form{.column = 3, .row = 7, .width = 54, .items = items};
    if (form_run(form) != 1) return 0;
    choices_ = {source, destination};

    const char s = static_cast<char>('A' + source);
    const char d = static_cast<char>('A' + destination);
    if (!skfloppy::IsSkCapableDrive(s)) {
      msg_confirm("送り側のドライブが正しくありません");
      continue;
    }
    if (!skfloppy::IsSkCapableDrive(d)) {
      msg_confirm("受け側のドライブが正しくありません");
      continue;
    }
    const uint8_t source_unit = skfloppy::DriveUnit(s);
    const uint8_t dest_unit = skfloppy::DriveUnit(d);
    if (source_unit == dest_unit) {
      msg_confirm("送り元と受け側のドライブが同じです");
      continue;
    }
    if (msg_confirm("複写を行ないます.  <RET>実行　<ESC>中止") != 1) continue;
    return copy(source_unit, dest_unit);
  }
}

int Copier::copy(uint8_t source, uint8_t destination) {
  ProgressBar bar(1, 7, "複写中です ", kTotalSteps);
  bar.draw();
  if (!copy_whole(source, destination, bar)) {
    msg_confirm(kFailed);
    return 1;
  }
  bar.finish();
  return msg_confirm("フロッピー複写が終了しました. <RET>もう一度   <ESC>中止") == 1 ? 1 : 0;
}

bool Copier::copy_whole(uint8_t source, uint8_t destination, ProgressBar& bar) {
  // The copy lands when it is complete: a failure on the way leaves the
  // destination image as it was.  The batch ends before any message.
  pc98::DiskBatch batch(destination);
  skfloppy::IndexImage image = skfloppy::shared_index_image();
  return skfloppy::ReadIndexRaw(source, image) == 0 && skfloppy::WriteIndexRaw(destination, image) == 0 &&
         copy_tracks(source, destination, bar) && batch.commit();
}

bool Copier::copy_tracks(uint8_t source, uint8_t destination, ProgressBar& bar) {
  // Eight tracks read in a row, then written in a row: each drive seeks
  // over at most eight cylinders per batch.
  for (int first = 1; first <= kLastCylinder; first += kBatchTracks) {
    const int last = std::min(first + kBatchTracks - 1, kLastCylinder);
    for (int head = 0; head < 2; ++head) {
      for (int c = first; c <= last; ++c) {
        bar.step();
        const int s = transfer_(source, kReadTrack, c, head, buffers_[static_cast<size_t>(c - first)]);
        if (s != 0 && s != kReadAccepted) return false;
      }
      for (int c = first; c <= last; ++c) {
        bar.step();
        if (transfer_(destination, kWriteTrack, c, head, buffers_[static_cast<size_t>(c - first)]) != 0) return false;
      }
    }
  }
  return true;
}

int txvcopy_main() {
  Copier copier;
  // A TX.ENV that could not be read is the user's and stays as it is: the
  // settings are written back only over the record they were read from.
  const bool loaded = env_load() == 1;
  if (loaded) copier.take_settings(env_record());
  while (copier.dialog() == 1) {}
  if (loaded) {
    copier.store_settings(env_record());
    env_save();
  }
  return 0;
}
