// The file operations of the DOS file list.
#include "tx5/shell/file_ops.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "pc98/core/bios.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/dos_identity.h"
#include "pc98/dos/exec.h"
#include "skfloppy/commands.h"
#include "skfloppy/volume.h"
#include "toolkit/env.h"
#include "toolkit/launch.h"
#include "toolkit/line_edit.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"
#include "tx5/shell/child_program.h"
#include "tx5/shell/dispatcher.h"
#include "tx5/shell/field_edit.h"
#include "tx5/shell/file_list.h"

namespace {

constexpr int kCopyBlock = 2048;
constexpr int kPromptColumn = 2;
constexpr int kPromptRow = 14;

void set_caption(const char* caption, const char* status) {
  tx5().caption = caption;
  ui_title_bar(caption, status);
}

// Operations that set a caption of their own call this on each way out, cancelled or not, so the
// title bar goes back to the list caption with the sort name.
void back_to_list_caption() {
  tx5().caption = "一覧表示";
  ui_title_bar(tx5().caption, sort_name());
}

// The pointer leads into the live node table, not to a copy. It must not be kept across anything
// that overwrites dos_side(), such as choose_target.
const char* current_path() {
  const DosSideState& d = dos_side();
  return d.nodes[static_cast<size_t>(d.current)].path.data();
}

void show(const std::string& text) { msg_confirm(text.c_str()); }

// Returns what follows the last separator: "B:\DIR\A.TXT" and "B:A.TXT" both give "A.TXT", and a
// path that ends in a separator gives an empty name.
std::string name_of(const char* path) {
  const char* last = path;
  for (const auto* p = reinterpret_cast<const uint8_t*>(path); *p; ++p) {
    // The second byte of a Shift-JIS character can be 0x5C, the code of the backslash, so both
    // bytes are stepped over together. The p[1] test keeps a lone lead byte at the end from
    // carrying p past the terminator.
    if (sjis_lead(*p) && p[1]) {
      ++p;
    } else if (*p == '\\' || *p == ':') {
      last = reinterpret_cast<const char*>(p + 1);
    }
  }
  return last;
}

// The directory part of a path, "B:\" for a file in a root.
std::string directory_of(const char* path) {
  const std::string name = name_of(path);
  std::string dir(path, std::strlen(path) - name.size());
  // What is left here ends in the separator that name_of found. "B:\DIR\" has 7 characters and
  // loses it; "B:\" has just 3 and keeps it, because "B:" alone would mean the current directory
  // of that drive.
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  return dir;
}

void change_to_current_directory() {
  pc98::dos_set_default_drive(tx5().current_drive);
  pc98::dos_chdir(current_path());
}

// Back from a program that had the whole screen.
void screen_back(ScreenOrigin origin) {
  scr_set_crt_mode(1);
  scr_cursor(0, 0);
  draw_list_frame(origin, 0xFF);
}

// The list entry the date, time and attribute editor works on.
int g_attr_index = 0;

// Runs on the text that starts at the date: the pairs stand at 0, 3, 6, 9 and 12, and the
// characters between them are not looked at. The first value out of range is named in the message
// and 0 refuses the input; 1 accepts it.
int attribute_validator(char* field) {
  auto two = [&](int at) { return (field[at] - '0') * 10 + (field[at + 1] - '0'); };
  const int year = two(0), month = two(3), day = two(6), hour = two(9), minute = two(12);
  const char* wrong = nullptr;
  if (year < 0 || year > 99)
    wrong = "<年";
  else if (month < 1 || month > 12)
    wrong = "<月";
  else if (day < 1 || day > 31)
    wrong = "<日";
  else if (hour > 23)
    wrong = "<時";
  else if (minute > 59)
    wrong = "<分";
  if (wrong) {
    show(std::string(wrong) + ">の指定が違います");
    return 0;
  }
  return 1;
}

// The validator is handed just the typed text, so op_rename leaves the index of the file here
// before it opens the input box.
int g_rename_index = 0;

// Does the rename itself, so that a refusal by DOS can be answered while the input box is still
// open. The name test comes first and keeps dos_rename from being tried with a text that is not a
// plain name. Once this returns 1 the file already has its new name.
int rename_validator(char* text) {
  str_upcase_sjis(text);
  const std::string old_path = entry_path(g_rename_index);
  const std::string new_path = join_path(current_path(), text);
  if (!is_plain_name(text) || pc98::dos_rename(old_path.c_str(), new_path.c_str()) != 0) {
    show("ファイル名変更ができません. 再入力して下さい");
    return 0;
  }
  return 1;
}

int new_name_validator(char* text) {
  str_upcase_sjis(text);
  if (!is_plain_name(text)) {
    show("ファイル名が正しくありません. 再入力して下さい");
    return 0;
  }
  return 1;
}

// Tries the pattern by using it: the live filter is overwritten and the directory read before the
// result is judged. A refusal therefore leaves the state changed, and op_filter has to put it back
// when the user cancels.
int filter_validator(char* text) {
  str_upcase_sjis(text);
  DosSideState& d = dos_side();
  std::snprintf(d.filter.data(), d.filter.size(), "%s", text);
  read_and_sort();
  if (d.list.count == 0) {
    show("一致するファイルが見つかりません");
    return 0;
  }
  return 1;
}

// Saves the page before clearing the screen and restores it after screen_back has set the mode and
// frame again. Failure messages are shown before that, while the screen is still clear. It does
// not re-read the list; the callers do that.
void run_editor(ScreenOrigin origin, const std::string& path) {
  scr_save_page();
  scr_set_attr(attr::kCyan);
  scr_clear();
  gfx_clear_planes(1);
  // The length is bounded by the field size, so a name that fills the whole field without a
  // terminator is not read past its end.
  std::string editor(env_record().editor_program.data(),
                     strnlen(env_record().editor_program.data(), env_record().editor_program.size()));
  // Started directly with the file as its own argument; no configured
  // editor means the host's ($VISUAL, $EDITOR, vi).
  const int r = pc98::dos_run_editor(editor.c_str(), path.c_str());
  if (r == pc98::kEditTakenBack)
    show("シフトJISで書けない文字があるため編集を取り消しました <ESC>中止");
  else if (r < 0)
    show("プログラムの実行ができません (" + editor + ") <ESC> 中止");
  screen_back(origin);
  scr_restore_page();
}

}  // namespace

// --- Single-file copy ---

bool same_file(const char* a, const char* b) {
  // Equal full paths settle the matter at once. When a path cannot be expanded or the spellings
  // differ, dos_same_file decides.
  char full_a[96] = {}, full_b[96] = {};
  if (pc98::dos_full_path(a, full_a, sizeof full_a) == 0 && pc98::dos_full_path(b, full_b, sizeof full_b) == 0 &&
      std::strcmp(full_a, full_b) == 0)
    return true;
  return pc98::dos_same_file(a, b);
}

// Returns 1 when the file was copied or the user chose to skip it, and 0 when it failed; op_copy
// stops its loop on 0. A move is the same copy followed by deleting the source, so the source
// stays until the copy bears its final name.
int copy_one_file(const char* source, const char* destination, int mode) {
  if (same_file(source, destination)) {
    show("同一ディレクトリへの複写はできません");
    return 0;
  }
  uint8_t existing = 0;
  if (pc98::dos_get_attributes(destination, &existing) == 0) {
    // A skip counts as success so that op_copy goes on with the next file. It returns before the
    // source is opened, so a skipped file is not deleted in move mode either.
    if (!msg_confirm((name_of(destination) + " : 同名のファイルがあります. <RET>上書き <ESC>スキップ").c_str()))
      return 1;
  }
  uint8_t attributes = 0;
  // Unreadable attributes do not stop the copy; the destination then gets none set.
  if (pc98::dos_get_attributes(source, &attributes) != 0) attributes = 0;
  int in = -1;
  if (pc98::dos_open(source, pc98::kOpenRead, &in) != 0) return 0;
  pc98::DosDateTime stamp;
  const bool have_stamp = pc98::dos_get_file_time(in, &stamp) == 0;
  if (!have_stamp) show("#000 日付が取得できません");
  // The copy is written under a work name beside the destination and takes
  // the destination's name only when complete: a failed copy leaves neither
  // a partial file nor a lost old one.
  const bool replace = pc98::dos_get_attributes(destination, &existing) == 0;
  std::string work;
  int out = -1;
  // Tries TX5CP000.$$$, TX5CP001.$$$ and so on up to 999. Only "file exists" leads to the next
  // number; another error ends the search with out still -1, since a new number would not cure it.
  for (int n = 0; n < 1000 && out < 0; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "TX5CP%03d.$$$", n);
    work = join_path(directory_of(destination).c_str(), name);
    const int r = pc98::dos_create_new(work.c_str(), 0, &out);
    if (r != 0 && r != pc98::dos_err::kFileExists) break;
  }
  if (out < 0) {
    pc98::dos_close(in);
    return 0;
  }
  {
    std::string line = std::string("ファイル名 : ") + destination;
    line.resize(80, ' ');
    line.resize(static_cast<size_t>(text_fit(line.c_str(), 80)));
    scr_set_attr(attr::kYellow);
    scr_locate(0, kRowMessage);
    scr_blanks(80);
    scr_locate(0, kRowMessage);
    scr_puts(line.c_str());
    pc98::display_flush();
  }
  std::array<char, kCopyBlock> block{};
  bool ok = true;
  for (;;) {
    size_t got = 0, put = 0;
    if (pc98::dos_read(in, block.data(), block.size(), &got) != 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    // DOS reports a full disk as a short count without an error code, so put < got has to be
    // tested as well.
    if (pc98::dos_write(out, block.data(), got, &put) != 0 || put < got) {
      show("書込みエラー");
      ok = false;
      break;
    }
  }
  pc98::dos_close(in);
  // The stamp is set after the last write, as writing would renew the file time. A failure here is
  // reported but does not spoil the copy.
  if (ok && have_stamp && pc98::dos_set_file_time(out, stamp) != 0) show("#000 日付を設定できません");
  // The work file must be closed before it is renamed, and a failed close counts as a failed copy.
  if (pc98::dos_close(out) != 0) ok = false;
  // A DOS rename does not replace an existing file, so the old one is deleted first, and only once
  // the new copy is complete. If it cannot be deleted, the rename is skipped and the work file
  // removed.
  if (ok && replace && pc98::dos_delete(destination) != 0) ok = false;
  if (ok && pc98::dos_rename(work.c_str(), destination) != 0) ok = false;
  if (!ok) {
    pc98::dos_delete(work.c_str());  // nothing half-written stays behind
    return 0;
  }
  // 0x27 keeps read-only, hidden, system and archive and drops the volume and directory bits: 0x31
  // becomes 0x21.
  pc98::dos_set_attributes(destination, static_cast<uint8_t>(attributes & 0x27));
  // If the source cannot be deleted, both files remain and the 0 makes op_copy stop.
  if (mode == kCopyModeMove && pc98::dos_delete(source) != 0) {
    show(name_of(source) + " は削除できません");
    return 0;
  }
  return 1;
}

// --- Target mode ---

TargetChoice choose_target(ScreenOrigin origin, void (*show_upper)(ScreenOrigin)) {
  Tx5State& s = tx5();
  // The target screen works on the same global DOS state as the list, so the whole state is set
  // aside. It lives on the heap because the entry records alone take up to 200 * 75 = 15000 bytes.
  const auto saved = std::make_unique<DosSideState>(dos_side());
  const int saved_height = s.list_height, saved_drive = s.current_drive;
  scr_save_heap();
  // This call runs with the old list height and the one with 0xFF with the new, so the change of
  // list_height has to stay between them.
  draw_list_frame(origin, 0);
  s.list_height = 4;
  draw_list_frame(origin, 0xFF);
  if (show_upper) show_upper(origin);
  s.normal_mode = 0;
  scr_set_attr(attr::kWhite);
  for (int row = 9; row <= 10; ++row) {
    scr_locate(0, row);
    scr_blanks(80);
  }
  TargetChoice choice;
  choice.result = screen_dispatcher(kOriginTarget);
  // Must be read before the next line resets target_kind.
  choice.kind = s.target_kind;
  s.target_kind = kMediumNone;  // the headers show the medium alone again
  choice.drive = s.current_drive;
  if (choice.result == kScreenEnd && choice.kind == kMediumDos) {
    const DosSideState& d = dos_side();
    // The path is copied into the result now, because restoring the saved state below replaces the
    // node it comes from. It is filled in only for a confirmed DOS target.
    choice.path = d.nodes[static_cast<size_t>(d.current)].path.data();
  }
  draw_list_frame(kOriginTarget, 0);
  draw_list_frame(origin, 0);
  s.normal_mode = 1;
  s.list_height = saved_height;
  dos_side() = *saved;
  s.current_drive = saved_drive;
  scr_restore_heap();
  draw_list_frame(origin, 0xFF);
  return choice;
}

namespace {

// Target mode until a destination of the wanted kind is chosen; false when
// the user gave up.
bool choose_destination(ScreenOrigin origin, int kind, TargetChoice* choice) {
  for (;;) {
    *choice = choose_target(origin);
    // Any result but kScreenEnd is a cancel. A confirmed target of the wrong kind brings a
    // question, and <RET> there opens target mode again.
    if (choice->result != kScreenEnd) return false;
    if (choice->kind == kind) return true;
    if (!msg_confirm("ドライブの指定が違います <ESC>中止 <RET>再指定")) return false;
  }
}

// An operation on the selection takes the cursor's file when nothing is
// selected; answers whether it did, so that a cancel can give it back.
bool take_cursor_file() {
  if (dos_side().list.selected_count != 0) return false;
  select_entry(dos_side().list_cursor);
  return true;
}

// A cancelled operation leaves the list as the user left it: the selection,
// the cursor and the directory as read.
void cancelled(bool took_cursor_file) {
  // Relies on the cursor still being on the file that take_cursor_file selected. That holds after
  // target mode because choose_target restores the saved state.
  if (took_cursor_file) deselect_entry(dos_side().list_cursor);
  back_to_list_caption();
}

}  // namespace

// --- Operations on the selection ---

bool op_delete(ScreenOrigin) {
  // Returns true once the user has confirmed, even if some files could not be deleted, and false
  // only for a cancel.
  FileList& list = dos_side().list;
  set_caption("ファイル削除", nullptr);
  const bool took = take_cursor_file();
  if (!msg_confirm("選択されたファイルを削除します<ESC>中止")) {
    cancelled(took);
    return false;
  }
  {
    // The list is not re-read until the loop is over, so the selection numbers and indexes stay
    // valid while files disappear. A failure is reported and the next file is tried, unlike in
    // op_copy.
    for (int n = 1; n <= list.selected_count; ++n) {
      const int i = selection_at(n);
      if (i < 0) continue;
      if (pc98::dos_delete(entry_path(i).c_str()) != 0) {
        char number[16];
        std::snprintf(number, sizeof number, "%d ", n);
        show(number + entry_name(i) + " は削除できません");
      }
    }
  }
  back_to_list_caption();
  read_and_sort();
  return true;
}

void op_copy(ScreenOrigin origin, int mode) {
  set_caption(mode == kCopyModeMove ? "ファイル移動" : "ファイル複写", nullptr);
  const bool took = take_cursor_file();
  TargetChoice t;
  if (!choose_destination(origin, kMediumDos, &t)) {
    cancelled(took);
    return;
  }
  {
    // choose_target has put the user's own list and selection back by now; the destination
    // survives only in t.
    const FileList& list = dos_side().list;
    for (int n = 1; n <= list.selected_count; ++n) {
      const int i = selection_at(n);
      if (i < 0) continue;
      const std::string source = entry_path(i);
      const std::string destination = join_path(t.path.c_str(), entry_name(i).c_str());
      // The selected files share one directory, so if one would land on itself the others would
      // too. Testing here ends the loop with a single message, before copy_one_file would add its
      // own.
      if (same_file(source.c_str(), destination.c_str())) {
        show("同一ディレクトリへの複写はできません");
        break;
      }
      if (!copy_one_file(source.c_str(), destination.c_str(), mode)) {
        char number[16];
        std::snprintf(number, sizeof number, "%d ", n);
        show(number + entry_name(i) + " は複写または移動ができません");
        break;
      }
    }
  }
  back_to_list_caption();
  read_and_sort();
}

void op_convert(ScreenOrigin origin) {
  // Paired with scr_restore_page below, which is reached on the cancelled path as well; that is
  // why the cancel is handled only after the screen is back.
  scr_save_page();
  set_caption("DOS→SKコンバート", nullptr);
  const bool took = take_cursor_file();
  TargetChoice t;
  int converted = 0;
  const bool chosen = choose_destination(origin, kMediumSk, &t);
  if (chosen) {
    const FileList& list = dos_side().list;
    for (int n = 1; n <= list.selected_count; ++n) {
      const int i = selection_at(n);
      if (i < 0) continue;
      // The target drive number becomes a letter: 0 gives 'A', 1 gives 'B'.
      const std::string line =
          skfloppy::pc2_sk_import_line(entry_path(i), static_cast<char>('A' + t.drive), entry_name(i));
      int code = -1;
      for (;;) {
        code = run_child_program("TXPC2SK", pc98::split_command_tail(line.c_str()));
        // -1 means the program could not be started. <RET> tries the same file again; <ESC> leaves
        // code at -1, which also ends the outer loop.
        if (code != -1) break;
        if (!msg_confirm("プログラムの実行ができません (TXPC2SK) <ESC> 中止")) break;
      }
      if (code != 0) break;
      ++converted;
    }
  }
  gfx_frame_mode();
  screen_back(origin);
  scr_restore_page();
  list_draw_guide(0);
  if (!chosen) {
    cancelled(took);
    return;
  }
  back_to_list_caption();
  // Shown when at least one file was converted, even if a later one ended the loop.
  if (converted > 0) msg_confirm("DOS→SK 変換が終了しました. リターンキーを押して下さい");
  read_and_sort();
}

// --- Operations on the file under the cursor ---

void op_edit(ScreenOrigin origin) {
  run_editor(origin, entry_path(dos_side().list_cursor));
  reread_keeping_places();  // the editor changed the file, maybe others too
}

void op_new_file(ScreenOrigin origin) {
  set_caption("新規ファイル編集", nullptr);
  std::array<char, 13> name{};
  // The box takes 12 characters, an 8.3 name with its dot; the thirteenth byte is for the
  // terminator.
  if (!input_box(kPromptColumn, kPromptRow, 12, name, "", "新規に編集するファイル名を入力して下さい. <ESC>中止",
                 new_name_validator)) {
    back_to_list_caption();
    return;
  }
  run_editor(origin, join_path(current_path(), name.data()));
  back_to_list_caption();
  read_and_sort();
}

void op_rename(ScreenOrigin) {
  set_caption("ファイル名変更", nullptr);
  g_rename_index = dos_side().list_cursor;
  const std::string old_name = entry_name(g_rename_index);
  std::array<char, 13> name{};
  const std::string prompt = "ファイル名を入力して下さい. (現ファイル名:" + old_name + ")<ESC>中止";
  // A nonzero result means rename_validator has already renamed the file, so all that remains is
  // to read the list again.
  const int done = input_box(kPromptColumn, kPromptRow, 12, name, old_name.c_str(), prompt.c_str(), rename_validator);
  back_to_list_caption();
  if (done) read_and_sort();
}

namespace {

// Each letter counts only in its own place, in the order R, A, S, H: "RA" followed by two blanks
// gives 0x21.
uint8_t attribute_bits(const char* letters) {
  uint8_t bits = 0;
  if (letters[0] == 'R') bits |= pc98::dos_attr::kReadOnly;
  if (letters[1] == 'A') bits |= pc98::dos_attr::kArchive;
  if (letters[2] == 'S') bits |= pc98::dos_attr::kSystem;
  if (letters[3] == 'H') bits |= pc98::dos_attr::kHidden;
  return bits;
}

}  // namespace

void op_attributes(ScreenOrigin) {
  DosSideState& d = dos_side();
  set_caption("ファイル属性変更", nullptr);
  g_attr_index = d.list_cursor;
  // The list may be older than the file (the editor, the shell or another
  // program changed it): the editor offers the file's values of now.
  if (!refresh_entry(g_attr_index)) {
    back_to_list_caption();
    show("日付・時刻・属性が変更できません");
    read_and_sort();
    return;
  }
  FileEntry& entry = d.list.entries[static_cast<size_t>(g_attr_index)];
  read_heading(entry);
  // The editor works on a copy, so a cancel leaves the list entry as it was.
  FileEntry record = entry;
  // A blank tens digit of the hour would be computed as a number: " 9" gives -16 * 10 + 9 = -151.
  // The zero is put in before offered is copied, so it does not count as a change by the user.
  if (record[kEntryTime] == ' ') record[kEntryTime] = '0';
  const FileEntry offered = record;
  std::array<char, 20> field{};
  const int accepted = field_edit(3, 14, std::span<char>(record.data(), kEntryBytes), field,
                                  " ファイル名    サイズ    日付   時刻  属性   <SPACE>属性ON/OFF<ESC>中止",
                                  kTemplateDos, attribute_validator, kFieldOffsetDos);
  if (!accepted) {
    back_to_list_caption();
    return;
  }
  // Offsets count from the date field: the time is at 32 - 23 = 9 and the attribute letters at 38
  // - 23 = 15.
  const char* f = record.data() + kEntryDate;
  const char* was = offered.data() + kEntryDate;
  auto two = [&](int at) { return (f[at] - '0') * 10 + (f[at + 1] - '0'); };
  const int yy = two(0);
  const int year = skfloppy::full_year(yy);
  const pc98::DosDateTime typed = pc98::dos_pack_time(year, two(3), two(6), two(9), two(12), 0);
  // Only what the user changed is written: the rest keeps the file's values
  // as they are now (the seconds of an unchanged time included).
  const bool date_changed = std::memcmp(f, was, 8) != 0;
  const bool time_changed = std::memcmp(f + 9, was + 9, 5) != 0;
  const uint8_t wanted = attribute_bits(f + 15);
  // XOR leaves just the bits the user switched: from R (0x01) to R and A (0x21) gives 0x20.
  const uint8_t toggled = wanted ^ attribute_bits(was + 15);
  const std::string path = entry_path(g_attr_index);
  bool ok = true;
  if (date_changed || time_changed) {
    int handle = -1;
    pc98::DosDateTime stamp;
    ok = pc98::dos_open(path.c_str(), pc98::kOpenRead, &handle) == 0;
    if (ok) {
      // The present stamp is read first so that the half the user left alone is written back
      // unchanged.
      ok = pc98::dos_get_file_time(handle, &stamp) == 0;
      if (date_changed) stamp.date = typed.date;
      if (time_changed) stamp.time = typed.time;
      if (ok) ok = pc98::dos_set_file_time(handle, stamp) == 0;
      if (pc98::dos_close(handle) != 0) ok = false;
    }
  }
  if (ok && toggled) {
    uint8_t now = 0;
    ok = pc98::dos_get_attributes(path.c_str(), &now) == 0;
    constexpr uint8_t kFileBits =
        pc98::dos_attr::kReadOnly | pc98::dos_attr::kHidden | pc98::dos_attr::kSystem | pc98::dos_attr::kArchive;
    // Switched bits come from the user, the rest from the file as it is now. With now 0x03,
    // toggled 0x20 and wanted 0x21 the result is 0x03 | 0x20 = 0x23, so a hidden bit set in the
    // meantime survives.
    const auto merged = static_cast<uint8_t>((now & kFileBits & ~toggled) | (wanted & toggled));
    if (ok) ok = pc98::dos_set_attributes(path.c_str(), merged) == 0;
  }
  back_to_list_caption();
  if (!ok) {
    show("日付・時刻・属性が変更できません");
    return;
  }
  read_and_sort();
}

void op_run_program(ScreenOrigin origin) {
  scr_save_page();
  set_caption("プログラム実行", nullptr);
  // The command starts in the directory the list shows, so the bare file name offered below can be
  // found.
  change_to_current_directory();
  std::array<char, 75> command{};
  // The file name offered as the command line runs only as that name.
  std::string initial = entry_name(dos_side().list_cursor);
  if (initial.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") != std::string::npos)
    initial = pc98::shell_quote(initial);
  const int ran = input_box(kPromptColumn, kPromptRow, 74, command, initial.c_str(),
                            "コマンドラインを入力して下さい.<ESC>中止", nullptr);
  if (ran) {
    dos_shell(command.data());
    // The command may have made or removed directories, so the tree is marked as out of date. A
    // cancel ran nothing and leaves the mark alone.
    dos_side().tree_stale = true;
  }
  screen_back(origin);
  scr_restore_page();
  back_to_list_caption();
  if (ran) read_and_sort();
}

void op_dos_shell(ScreenOrigin origin) {
  scr_save_page();
  change_to_current_directory();
  dos_shell(nullptr);
  dos_side().tree_stale = true;
  screen_back(origin);
  scr_restore_page();
  back_to_list_caption();
  read_and_sort();
}

void op_filter(ScreenOrigin) {
  DosSideState& d = dos_side();
  set_caption("ファイルの絞込み", nullptr);
  // A refused pattern has read the directory already: a cancel puts back
  // the list as it was, with its selection and cursor.
  const auto before = std::make_unique<DosSideState>(d);
  std::array<char, 13> text{};
  if (!input_box(kPromptColumn, kPromptRow, 12, text, before->filter.data(), "ワイルドカードを入力して下さい<ESC>中止",
                 filter_validator)) {
    // Puts back filter, entries, selection and cursor together, so no new read of the directory is
    // needed.
    d = *before;
    back_to_list_caption();
    return;
  }
  back_to_list_caption();
  read_and_sort();
}
