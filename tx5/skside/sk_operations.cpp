// The SK list operations that hand the contents of SK files to the other
// programs of the suite: view, edit, new file, conversion to DOS, copy,
// move, character count and undelete.  Each keeps the index cylinder image
// of the listed floppy as it found it while children run (a child may read
// another floppy into the same memory); the list reads the floppy again
// afterwards.
#include "tx5/skside/sk_operations.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc98/core/bios.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/dos_file.h"
#include "pc98/dos/exec.h"
#include "skfloppy/commands.h"
#include "skfloppy/disk.h"
#include "toolkit/env.h"
#include "toolkit/line_edit.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"
#include "tx5/shell/child_program.h"
#include "tx5/shell/dispatcher.h"
#include "tx5/shell/file_ops.h"
#include "tx5/shell/screens.h"
#include "tx5/shell/viewer.h"
#include "tx5/skside/sk_edit_text.h"
#include "tx5/skside/sk_labels.h"
#include "tx5/skside/sk_list.h"

namespace {

using Image = std::array<uint8_t, skfloppy::kIndexImageBytes>;

char current_letter() { return static_cast<char>('A' + tx5().current_drive); }
char work_letter() { return tx5().sk_work_file[0] ? tx5().sk_work_file[0] : 'A'; }
std::string work_file1() { return skfloppy::sk_work_file1(work_letter()); }
std::string drive_arg(char letter) { return std::string(1, letter) + ":"; }

void hide_cursor() { scr_cursor(0, 0); }

// The shared image as it was before the children ran, put back after them.
class KeptImage {
 public:
  KeptImage() { take(); }
  void take() { std::memcpy(copy_.data(), skfloppy::shared_index_image().data(), copy_.size()); }
  void put_back() const { std::memcpy(skfloppy::shared_index_image().data(), copy_.data(), copy_.size()); }

 private:
  Image copy_{};
};

// The bracket of an operation: screen saved, caption shown; at the end the
// screen put back, the plain labels, the list caption and the frame.
class Bracket {
 public:
  explicit Bracket(const char* caption) {
    scr_save_heap();
    if (caption) {
      tx5().caption = caption;
      ui_title_bar(caption, sk_sort_caption());
    }
  }
  // Puts the saved text screen back (once).
  void restore_screen() {
    if (restored_) return;
    restored_ = true;
    scr_restore_heap();
  }
  ~Bracket() {
    restore_screen();
    sk_draw_labels(SkLabelSet::kPlain);
    tx5().caption = "一覧表示";
    ui_title_bar(tx5().caption, sk_sort_caption());
    draw_direction_header();  // the title bar's product string covered it
    draw_list_frame(kOriginNormal, 0xFF);
  }
  Bracket(const Bracket&) = delete;
  Bracket& operator=(const Bracket&) = delete;

 private:
  bool restored_ = false;
};

// Target mode with the SK list kept: the destination's list and image
// replace ours while the user chooses.  false when cancelled.
bool choose_destination(int kind, TargetChoice* choice, KeptImage& kept) {
  for (;;) {
    const auto saved = std::make_unique<SkListState>(sk_list());
    *choice = choose_target(kOriginNormal, sk_draw_list_at_cursor);
    sk_list() = *saved;
    kept.put_back();
    if (choice->result != kScreenEnd) return false;
    if (choice->kind == kind) return true;
    if (!msg_confirm("ドライブの指定が違います <ESC>中止 <RET>再指定")) return false;
  }
}

// The display names of the selected files, in selection order.
std::vector<std::string> selected_names() {
  std::vector<std::string> names;
  for (int n = 1; n <= sk_list().selected_count; ++n) {
    const int i = sk_index_of_number(n);
    if (i >= 0) names.push_back(sk_entry_display_name(i));
  }
  return names;
}

bool refuse_unsafe(const std::string& display) {
  if (sk_safe_dos_name(display)) return false;
  msg_confirm((display + " はDOSのファイル名にできません <ESC>中止").c_str());
  return true;
}

// The last-write stamp of a DOS file: 1, 0 when it cannot be opened, -1
// when it was opened but its stamp could not be read (told).
int file_stamp(const std::string& path, pc98::DosDateTime* stamp) {
  int h = -1;
  if (pc98::dos_open(path.c_str(), pc98::kOpenRead, &h) != 0) return 0;
  const bool ok = pc98::dos_get_file_time(h, stamp) == 0;
  pc98::dos_close(h);
  if (!ok) msg_confirm("#000 日付が取得できません");
  return ok ? 1 : -1;
}

// The bytes of a DOS file; false when it cannot be opened or read.
bool read_bytes(const std::string& path, std::string* bytes) { return pc98::dos_read_file(path.c_str(), bytes) == 0; }

std::string file_bytes(const std::string& path) {
  std::string bytes;
  read_bytes(path, &bytes);
  return bytes;
}

// A new DOS file holding bytes; false when it did not land whole.
bool write_bytes(const std::string& path, std::string_view bytes) {
  return pc98::dos_write_file(path.c_str(), bytes) == 0;
}

// The configured editor on a DOS file, with the screen handed over: the
// text screen cleared in cyan and the graphics planes cleared first, the
// 20-line text screen set up again afterwards.
void run_editor(const std::string& path) {
  scr_set_attr(0xA1);
  scr_clear();
  gfx_clear_planes(1);
  const EnvRecord& env = env_record();
  const std::string editor(env.editor_program.data(), strnlen(env.editor_program.data(), env.editor_program.size()));
  const int r = pc98::dos_run_editor(editor.c_str(), path.c_str());
  hide_cursor();
  scr_set_crt_mode(1);
  hide_cursor();
  if (r == pc98::kEditTakenBack)
    msg_confirm("シフトJISで書けない文字があるため編集を取り消しました <ESC>中止");
  else if (r < 0)
    msg_confirm(("プログラムの実行ができません (" + editor + ") <ESC> 中止").c_str());
}

// Writes the DOS copy back as name; false when it did not land.  A saved
// text the write-back would take back only in part is not written: the
// user is told and the floppy stays as it was.
bool write_back(const std::string& copy, const std::string& name) {
  std::string saved;
  if (!read_bytes(copy, &saved)) return false;
  if (const SkEditedTextFault fault = sk_check_edited_text(saved)) {
    msg_confirm(sk_edited_text_message(fault).c_str());
    return false;
  }
  return run_child_program("TXPC2SK", {copy, drive_arg(current_letter()), name}) == 0;
}

// After a write-back that did not land the copy stays, and the user is told.
void tell_copy_kept(const std::string& copy) {
  msg_confirm((copy + " に編集したテキストが残っています <RET>了解").c_str());
}

// Edit limit of the converter: a text longer than this comes out cut.
constexpr size_t kEditTextLimit = skfloppy::kEditLimit;

int copy_or_move(bool move) {
  Bracket bracket(move ? "写研ファイル移動" : "写研ファイル複写");
  KeptImage kept;
  TargetChoice t;
  const char source = current_letter();
  bool chosen = false;
  for (;;) {
    chosen = choose_destination(kMediumSk, &t, kept);
    if (!chosen || !move || static_cast<char>('A' + t.drive) != source) break;
    // A move onto its own floppy would copy the file over itself and then
    // take away its only label.
    if (!msg_confirm("移動先が移動元と同じドライブです <ESC>中止 <RET>再指定")) {
      chosen = false;
      break;
    }
  }
  if (chosen) {
    const char target = static_cast<char>('A' + t.drive);
    for (const std::string& name : selected_names()) {
      const int code = run_child_program("TXSK2SK", {drive_arg(source), name, drive_arg(target)});
      if (code != 0) break;
      if (!move) continue;
      // The label goes only from a freshly read cylinder 0 of the source.
      if (skfloppy::ReadIndexCylinder(skfloppy::DriveUnit(source)) != skfloppy::kReadOk) {
        kept.put_back();
        break;
      }
      const int deleted = SkDeleteLabel(source, name);
      kept.take();
      if (!deleted) break;
    }
    kept.put_back();
  }
  gfx_frame_mode();
  return chosen ? 1 : 0;
}

}  // namespace

int SkViewFile(int entry) {
  if (entry < 0 || entry >= sk_list().count) return 0;
  scr_save_page();
  KeptImage kept;
  const std::string name = sk_entry_display_name(entry);
  const std::string work = work_file1();
  // An old work file must never be shown under this file's name.
  pc98::dos_delete(work.c_str());
  // The viewer shows the whole text up to its line limit: the bytes of all
  // its slots (a slot holds at most its text and a line end), and one byte
  // more so that it can tell the text goes on.
  constexpr int kViewBytes = kViewSlots * (kViewSlotBytes + 2) + 1;
  run_child_program("TXSK2PC", {drive_arg(current_letter()), name, work, std::to_string(kViewBytes)});
  kept.put_back();
  clear_list_window(kOriginNormal);
  view_file(kOriginNormal, work.c_str(), name.c_str());
  pc98::dos_delete(work.c_str());
  scr_restore_page();
  return 1;
}

int SkEditFile(int entry) {
  if (entry < 0 || entry >= sk_list().count) return 0;
  Bracket bracket(nullptr);
  KeptImage kept;
  const std::string name = sk_entry_display_name(entry);
  if (refuse_unsafe(name)) return 0;
  const std::string work = work_file1();
  pc98::dos_delete(work.c_str());
  const int code =
      run_child_program("TXSK2PC", {drive_arg(current_letter()), name, work, std::to_string(skfloppy::kEditLimit)});
  hide_cursor();
  kept.put_back();
  if (code != 0) {
    pc98::dos_delete(work.c_str());
    // A text cut short by a sector that could not be read would replace
    // the whole file on the write-back.
    if (code == skfloppy::kSk2PcTextCut) msg_confirm("読めないセクタがあるため編集できません <ESC>中止");
    return 0;
  }
  std::string converted;
  const bool converted_read = read_bytes(work, &converted);
  pc98::dos_delete(work.c_str());
  if (!converted_read) {
    msg_confirm("作業ファイルがオープンできません");
    return 0;
  }
  // The editor gets the text without the end mark: an editor keeps the
  // mark as a last line, and whatever followed it would not be written back.
  const std::string_view text = sk_text_before_end_mark(converted);
  // Writing back a cut copy would lose the end of the file.
  if (text.size() > kEditTextLimit) {
    msg_confirm("ファイルが大きすぎて編集できません (60000 バイトまで) <ESC>中止");
    return 0;
  }
  const std::string copy = skfloppy::dos_copy_name(work_letter(), name);
  // A copy left by an edit whose write-back did not land is that edit, not
  // yet on the floppy: it is offered, never replaced by the floppy's text.
  std::string kept_edit;
  const bool resumed = read_bytes(copy, &kept_edit) && !sk_same_text(kept_edit, text);
  if (resumed) {
    if (!msg_confirm((copy + " に前回の編集テキストがあります <RET>それを編集 <ESC>中止").c_str())) return 0;
  } else {
    pc98::dos_delete(copy.c_str());
    if (!write_bytes(copy, text)) {
      msg_confirm("作業ファイルがオープンできません");
      return 0;
    }
  }
  pc98::DosDateTime before;
  if (file_stamp(copy, &before) == 0) return 0;
  const std::string original = resumed ? kept_edit : std::string(text);

  run_editor(copy);
  draw_list_frame(kOriginNormal, 0xFF);
  bracket.restore_screen();

  pc98::DosDateTime after;
  const int stamped = file_stamp(copy, &after);
  // The whole stamp is compared: an edit saved on another day at the same
  // time of day is a change too; so is a save within the stamp's two
  // seconds that changed the text.
  bool keep_copy = false;
  const bool changed =
      resumed || after.date != before.date || after.time != before.time || file_bytes(copy) != original;
  if (stamped != 0 && changed) {
    if (!write_back(copy, name)) {
      keep_copy = true;
      tell_copy_kept(copy);
    }
  }
  if (!keep_copy) pc98::dos_delete(copy.c_str());
  gfx_clear_planes(1);
  pc98::port_out(0xA6, 0);
  kept.put_back();  // the planes held the image
  return 1;
}

namespace {

int new_name_validator(char* text) {
  str_upcase_sjis(text);
  // A name of the floppy that can also be the DOS copy's name.
  return skfloppy::sk_name_from_display(text) && sk_safe_dos_name(text) && !std::strchr(text, ' ') ? 1 : 0;
}

}  // namespace

int SkNewFile() {
  Bracket bracket("新規ファイル編集");
  KeptImage kept;
  std::array<char, 12> typed{};
  if (!input_box(2, 14, 11, typed, "", "新規に作成するファイル名を入力して下さい. <ESC>中止", new_name_validator))
    return 0;
  const std::string name = typed.data();
  const std::string copy = skfloppy::dos_copy_name(work_letter(), name);
  run_editor(copy);
  bracket.restore_screen();
  draw_list_frame(kOriginNormal, 0xFF);
  // Nothing saved: nothing to write.  The copy goes once it is on the
  // floppy; a copy whose write-back did not land stays.
  uint8_t attributes = 0;
  if (pc98::dos_get_attributes(copy.c_str(), &attributes) == 0) {
    if (write_back(copy, name))
      pc98::dos_delete(copy.c_str());
    else
      tell_copy_kept(copy);
  }
  gfx_clear_planes(1);
  pc98::port_out(0xA6, 0);
  kept.put_back();
  return 1;
}

int SkConvertToDos() {
  int converted = 0;
  bool chosen = false;
  {
    Bracket bracket("SK→DOSコンバート");
    KeptImage kept;
    TargetChoice t;
    chosen = choose_destination(kMediumDos, &t, kept);
    if (chosen) {
      std::string dir = t.path;
      if (const size_t blank = dir.find(' '); blank != std::string::npos) dir.resize(blank);
      if (!dir.empty() && dir.back() == '\\') dir.pop_back();
      for (const std::string& name : selected_names()) {
        if (refuse_unsafe(name)) break;
        const int code = run_child_program(
            "TXSK2PC", {drive_arg(current_letter()), name, dir + "\\" + skfloppy::dos_file_name(name)});
        hide_cursor();
        if (code != 0) break;
        ++converted;
      }
      kept.put_back();
    }
    gfx_frame_mode();
  }
  if (converted > 0) msg_confirm("SK→DOS 変換が終了しました. リターンキーを押して下さい");
  return chosen ? 1 : 0;
}

int SkCopyFiles() { return copy_or_move(false); }
int SkMoveFiles() { return copy_or_move(true); }

int SkCountCharacters() {
  Bracket bracket("文字数集計");
  KeptImage kept;
  const std::string path = skfloppy::sk_work_file2(work_letter());
  const SkListState& l = sk_list();
  char line[160];
  std::snprintf(line, sizeof line, "ボリューム名:%s   データ種別:%s   ファイル数:%3d 個   空き容量:%4d KB\r\n",
                l.volume_name.data(), l.data_type.data(), l.count,
                skfloppy::free_kilobytes(skfloppy::shared_index_image()));
  std::string text = line;
  text += drive_arg(current_letter()) + "\r\n" + std::to_string(l.selected_count) + "\r\n";
  for (const std::string& name : selected_names()) text += name + "\r\n";
  if (pc98::dos_write_file(path.c_str(), text) != 0) {
    msg_confirm("作業ファイルがオープンできません");
    return 0;
  }
  if (run_child_program("TXCNT", {}) == -1) msg_confirm("計算プログラムが実行できません");
  pc98::dos_delete(path.c_str());
  kept.put_back();
  hide_cursor();
  return 1;
}

int SkUndelete() {
  Bracket bracket("削除ファイルの復活");
  KeptImage kept;
  draw_list_frame(kOriginNormal, 0);
  frame_draw(1, 2, 81, 16, 0xFF);
  if (run_child_program("TXUNDEL", {drive_arg(current_letter())}) == -1)
    msg_confirm("削除復活プログラムが実行できません");
  kept.put_back();
  frame_draw(1, 2, 81, 16, 0);
  hide_cursor();
  return 1;
}
