// The SK label operations on the index cylinder image.
#include "tx5/skside/sk_labels.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pc98/disk/disk_bios.h"
#include "pc98/dos/printer.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/label_edit.h"
#include "toolkit/line_edit.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"
#include "tx5/shell/field_edit.h"
#include "tx5/shell/tx5_state.h"
#include "tx5/skside/sk_list.h"

namespace {

using skfloppy::SkName;

constexpr const char* kNotFound = "ファイルが見つかりません";
constexpr const char* kRenameRefused = "ファイル名変更ができません. 再入力して下さい";
constexpr const char* kBadVolumeName = "ボリューム名が間違っています <RET>再入力";
constexpr const char* kFloppyChanged = "フロッピーが他のプログラムで書き換えられました. 一覧を読み直します";

skfloppy::IndexImage image() { return skfloppy::shared_index_image(); }

char current_letter() { return static_cast<char>('A' + tx5().current_drive); }

bool& floppy_changed() {
  static bool changed = false;
  return changed;
}

// One change of the image: the image as it was is kept until the change
// has landed on the floppy, and put back when it has not, so that a failed
// write never stays behind in the image to be carried out by a later one.
// Cylinder 0 is written whole, so it is written only over the cylinder 0 the
// change was made from: when another program changed the floppy since, its
// change stays and the image becomes what the floppy holds.  The look and
// the write land as one, with no other program's change between them.
class ImageChange {
 public:
  ImageChange() { std::memcpy(before_.data(), image().data(), before_.size()); }
  ~ImageChange() {
    if (!landed_ && !floppy_changed_) std::memcpy(image().data(), before_.data(), before_.size());
  }
  ImageChange(const ImageChange&) = delete;
  ImageChange& operator=(const ImageChange&) = delete;

  bool floppy_changed_since() const { return floppy_changed_; }

  // 1 when the change landed; 0 when it did not, having said why when the
  // floppy was changed by another program (the list is then read again).
  int write(char letter) {
    if (!skfloppy::IsSkCapableDrive(letter)) return 0;
    const uint8_t unit = skfloppy::DriveUnit(letter);
    pc98::DiskBatch batch(unit);
    std::array<uint8_t, skfloppy::kIndexImageBytes> now;
    if (skfloppy::ReadIndexRaw(unit, now) == 0) {  // else the write reports the drive
      skfloppy::to_ascii(now);
      if (now != before_) {
        std::memcpy(image().data(), now.data(), now.size());
        floppy_changed_ = floppy_changed() = true;
        msg_confirm(kFloppyChanged);
        return 0;
      }
    }
    landed_ = skfloppy::WriteIndexCylinder(unit) == 0 && batch.commit();
    return landed_ ? 1 : 0;
  }

 private:
  std::array<uint8_t, skfloppy::kIndexImageBytes> before_;
  bool landed_ = false;
  bool floppy_changed_ = false;
};

// An operation's frame: its caption in the title bar while it runs, the
// text screen saved before and put back after.
class OperationScreen {
 public:
  explicit OperationScreen(const char* caption) {
    scr_save_page();
    tx5().caption = caption;
    ui_title_bar(caption, sk_sort_caption());
  }
  ~OperationScreen() {
    tx5().caption = "一覧表示";
    scr_restore_page();
  }
  OperationScreen(const OperationScreen&) = delete;
  OperationScreen& operator=(const OperationScreen&) = delete;
};

// What the prompt validators work on (they take only the typed text).
struct LabelOps {
  SkName old_name{};
  int entry = -1;
  int written = 0;
};
LabelOps& ops() {
  static LabelOps o;
  return o;
}

int delete_label(char drive, const SkName& name) {
  ImageChange change;
  if (skfloppy::delete_label(image(), name) != skfloppy::LabelEdit::kOk) {
    msg_confirm(kNotFound);
    return 0;
  }
  return change.write(drive);
}

std::string volume_field(const char* copy, int length) {
  std::string s(copy, static_cast<size_t>(length));
  const size_t blank = s.find(' ');
  if (blank != std::string::npos) s.resize(blank);
  return s;
}

void upcase(char* text) { str_upcase_sjis(text); }

// --- Validators ---

int rename_validator(char* text) {
  upcase(text);  // the field shows what will be stored
  LabelOps& o = ops();
  ImageChange change;
  switch (skfloppy::rename_label(image(), o.old_name, text)) {
    case skfloppy::LabelEdit::kOk: break;
    case skfloppy::LabelEdit::kNotFound:
      msg_confirm(kNotFound);
      msg_confirm(kRenameRefused);
      return 0;
    default:  // no ten-byte form, or its stored form is on the floppy
      msg_confirm(kRenameRefused);
      return 0;
  }
  if (!change.write(current_letter())) {
    if (change.floppy_changed_since()) return 1;  // the editor closes; the list is read again
    msg_confirm(kRenameRefused);
    return 0;
  }
  o.written = 1;
  return 1;
}

int attributes_validator(char* field) {
  LabelOps& o = ops();
  const int slot = SkFindLabel(o.old_name);
  if (slot < 0) {
    msg_confirm(kNotFound);
    return 0;
  }
  ImageChange change;
  skfloppy::LabelSlot l(image(), slot);
  auto r = l.bytes();
  // Field: "00) KSSF   00/00/00" over entry bytes 13-31.
  r[15] = static_cast<uint8_t>(field[0]);
  r[16] = static_cast<uint8_t>(field[1]);
  for (int i = 0; i < 4; ++i) r[static_cast<size_t>(17 + i)] = static_cast<uint8_t>(field[4 + i]);
  r[47] = static_cast<uint8_t>(field[11]);
  r[48] = static_cast<uint8_t>(field[12]);
  r[49] = static_cast<uint8_t>(field[14]);
  r[50] = static_cast<uint8_t>(field[15]);
  r[51] = static_cast<uint8_t>(field[17]);
  r[52] = static_cast<uint8_t>(field[18]);
  o.written = change.write(current_letter());
  return o.written != 0 || change.floppy_changed_since() ? 1 : 0;
}

int volume_validator(char* text) {
  upcase(text);
  if (!skfloppy::is_valid_volume_name(text)) {
    msg_confirm(kBadVolumeName);
    return 0;
  }
  return 1;
}

int type_validator(char* text) {
  upcase(text);
  return 1;
}

}  // namespace

int SkFindLabel(const SkName& name) { return skfloppy::find_file(image(), name); }

int SkFindLabel(std::string_view display_name) {
  const auto name = skfloppy::sk_name_from_display(display_name);
  return name ? SkFindLabel(*name) : -1;
}

bool sk_take_floppy_changed() { return std::exchange(floppy_changed(), false); }

int SkDeleteLabel(char drive, std::string_view display_name) {
  const auto name = skfloppy::sk_name_from_display(display_name);
  if (!name) {
    msg_confirm(kNotFound);
    return 0;
  }
  return delete_label(drive, *name);
}

int SkDeleteFiles() {
  OperationScreen screen("ファイル削除");
  if (!msg_confirm("選択されたファイルを削除します<ESC>中止")) return 0;
  // Names first: each delete moves the labels that follow.
  const SkListState& l = sk_list();
  std::vector<std::pair<int, SkName>> files;
  for (int n = 1; n <= l.selected_count; ++n) {
    const int i = sk_index_of_number(n);
    if (i >= 0) files.emplace_back(n, sk_entry_name(i));
  }
  // All the deletes land as one write of cylinder 0; what could not be
  // deleted is said afterwards, never while the floppy is held.
  ImageChange change;
  std::vector<std::pair<int, SkName>> refused;
  for (const auto& file : files)
    if (skfloppy::delete_label(image(), file.second) != skfloppy::LabelEdit::kOk) refused.push_back(file);
  if (refused.size() < files.size() && !change.write(current_letter())) {
    if (change.floppy_changed_since()) return 1;  // said so; the list is read again
    refused = files;
  }
  for (const auto& [number, name] : refused) {
    const std::string text = std::to_string(number) + " " + skfloppy::display_name(name) + " は削除できません";
    msg_confirm(text.c_str());
  }
  return 1;
}

int SkRenameFile(int entry) {
  if (entry < 0 || entry >= sk_list().count) return 0;
  OperationScreen screen("ファイル名変更");
  LabelOps& o = ops();
  o.old_name = sk_entry_name(entry);
  o.written = 0;
  const std::string old = skfloppy::display_name(o.old_name);
  const std::string prompt = "ファイル名を入力して下さい. (現ファイル名:" + old + ")<ESC>中止";
  std::array<char, 12> out{};
  if (!input_box(2, 14, 11, out, old.c_str(), prompt.c_str(), rename_validator)) return 0;
  return o.written;
}

int SkEditAttributes(int entry) {
  SkListState& l = sk_list();
  if (entry < 0 || entry >= l.count) return 0;
  OperationScreen screen("ファイル属性変更");
  LabelOps& o = ops();
  o.old_name = sk_entry_name(entry);
  o.written = 0;
  sk_load_preview(entry);
  SkEntry& e = l.entries[static_cast<size_t>(entry)];
  std::array<char, 20> field{};
  field_edit(3, 14, std::span<char>(e.data(), e.size()), field,
             " ファイル名 回数 校印小フ 日付    サイズ  <SPACE>属性ON/OFF<ESC>中止", kTemplateSk, attributes_validator,
             kFieldOffsetSk);
  return o.written;
}

int SkChangeVolumeName() {
  OperationScreen screen("ボリュームラベル変更");
  SkListState& l = sk_list();
  const std::string current = volume_field(l.volume_name.data(), 6);
  const std::string prompt = "ボリュームラベルを入力して下さい. (現ボリューム名:" + current + ")<ESC>中止";
  std::array<char, 7> out{};
  if (!input_box(2, 14, 6, out, current.c_str(), prompt.c_str(), volume_validator)) return 0;
  ImageChange change;
  skfloppy::set_volume_name(image(), out.data());  // valid: the validator took it
  scr_restore_page();
  if (!change.write(current_letter())) return 0;
  std::memcpy(l.volume_name.data(), skfloppy::VolumeLabel(image()).bytes().data() + 4, 6);
  return 1;
}

int SkChangeDataType() {
  OperationScreen screen("データ種別変更");
  SkListState& l = sk_list();
  const std::string current = volume_field(l.data_type.data(), 4);
  std::array<char, 5> out{};
  if (!input_box(2, 14, 4, out, current.c_str(),
                 "データ種別を入力. TEXT:ｵﾘｼﾞﾅﾙ INJI:印字 MULT:ﾏﾙﾁ DTCT:永久ﾃﾞｰﾀ <ESC>中止", type_validator))
    return 0;
  ImageChange change;
  skfloppy::set_data_type(image(), out.data());
  scr_restore_page();
  if (!change.write(current_letter())) return 0;
  std::memcpy(l.data_type.data(), skfloppy::VolumeLabel(image()).bytes().data() + 37, 4);
  return 1;
}

int SkWriteDisplayOrder() {
  if (!msg_confirm("表示順でフロッピーに書込みます. <ESC>中止 <RET>書込み実行")) return 0;
  if (tx5().sort_order == 0) return 0;
  const SkListState& l = sk_list();
  const auto img = image();
  std::vector<int> slots;
  for (int i = 0; i < l.count; ++i)
    slots.push_back(static_cast<uint8_t>(l.entries[static_cast<size_t>(i)][sk_entry::kSlot]));
  auto scratch = skfloppy::shared_index_scratch();
  for (size_t i = 0; i < slots.size(); ++i)
    std::memcpy(scratch.data() + i * skfloppy::kRecordBytes, img.data() + skfloppy::slot_offset(slots[i]),
                skfloppy::kRecordBytes);
  std::vector<int> ascending = slots;
  std::sort(ascending.begin(), ascending.end());
  ImageChange change;
  for (size_t i = 0; i < ascending.size(); ++i)
    std::memcpy(img.data() + skfloppy::slot_offset(ascending[i]), scratch.data() + i * skfloppy::kRecordBytes,
                skfloppy::kRecordBytes);
  return change.write(current_letter());
}

int SkPrintList() {
  if (!msg_confirm("プリンタに一覧表を出力します. <ESC>中止  <RET>印刷開始")) return 0;
  const SkListState& l = sk_list();
  std::string job = "\n\r\n\r　　　　　★★★  ファイル一覧表　★★★\r\n\r\n";
  char line[160];
  const int free_kb = static_cast<int>(std::max<int64_t>(0, (skfloppy::kDataAreaBytes - l.used_total) / 1024));
  std::snprintf(line, sizeof line, "ボリューム名:%s   データ種別:%s   ファイル数:%3d 個   空き容量:%4d KB\r\n",
                l.volume_name.data(), l.data_type.data(), l.count, free_kb);
  job += line;
  std::snprintf(line, sizeof line, "整列順:%s\r\n\r\n", sk_sort_caption());
  job += line;
  job += "項番 レーベル名 更新 校印小フ 日付　　サイズ\r\n";
  for (int i = 0; i < l.count; ++i) {
    char entry[41];
    std::memcpy(entry, l.entries[static_cast<size_t>(i)].data(), 40);
    entry[40] = '\0';
    std::snprintf(line, sizeof line, "%3d %s \r\n", i + 1, entry);
    job += line;
  }
  job += "\r\n　Typrex Ver 5.0\r\n\r\n\x0C";
  pc98::prn_write(job.data(), job.size());
  return 1;
}
