// The installer's form and copy.
#include "inst/installer.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc98/core/bios.h"
#include "pc98/core/suite_files.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/dos_file.h"
#include "pc98/dos/dos_same_file.h"
#include "toolkit/forms.h"
#include "toolkit/launch.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"

namespace {

uint64_t dos_free_space(int drive_number) {
  pc98::DiskFree free;
  if (pc98::dos_disk_free(drive_number, &free) != 0) return 0;
  return free.available_bytes();
}

FreeSpaceQuery g_free_space = dos_free_space;

int upcase_validator(char* text) {
  str_upcase_sjis(text);
  return 1;
}

int fail(const char* message) {
  msg_confirm(message);
  return 0;
}

// The destination names a drive letter with a drive behind it.  The first
// letter without a drive is refused here already, with the clearer message.
bool drive_ok(const char* destination) {
  char letter = destination[0];
  if (letter < 'A' || letter > 'Z' || destination[1] != ':') return false;
  return pc98::dos_drive_unit(letter - 'A') != 0;
}

// "X:" or "X:\": the root, which always exists.
bool is_root(const std::string& d) { return d.size() == 2 || (d.size() == 3 && d[2] == '\\'); }

bool directory_exists(const std::string& d) {
  if (is_root(d)) return true;
  uint8_t attributes = 0;
  return pc98::dos_get_attributes(d.c_str(), &attributes) == 0 && (attributes & pc98::dos_attr::kDirectory);
}

// A name from the directory search that is a plain file name.
bool plain_name(const char* name) {
  if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; ++p) {
    if (sjis_lead(static_cast<uint8_t>(*p)) && p[1]) {
      ++p;
      continue;
    }
    if (*p == '\\' || *p == ':' || *p == '/') return false;
  }
  return true;
}

void show_copying(const std::string& from, const std::string& to) {
  scr_locate(0, kRowStatus);
  scr_set_attr(attr::kWhite);
  scr_blanks(80);
  std::string line = "コピー中です. " + from + " → " + to;
  scr_locate(0, kRowStatus);
  scr_puts(line.c_str());
  pc98::display_flush();
}

// One file; false on any open, read, write or close failure.  A read error
// is a failure, never taken for the end of the file.  The copy replaces
// the target only when whole: a failed copy leaves no half-written file
// and keeps an older one of that name.
bool copy_file(const std::string& from, const std::string& to) {
  if (pc98::dos_same_file(from.c_str(), to.c_str())) return false;
  std::string bytes;
  return pc98::dos_read_file(from.c_str(), &bytes) == 0 && pc98::dos_write_file(to.c_str(), bytes) == 0;
}

// The suite's installed shared files, for a source letter with no drive
// behind it: the programs themselves stay where they are installed.
int install_shared_files(const std::string& dest_prefix) {
  std::vector<std::string> names = pc98::share_file_names();
  if (names.empty()) return fail("コピーできません <ESC>中止");
  for (const auto& name : names) {
    std::vector<uint8_t> bytes;
    std::string to = dest_prefix + name;
    show_copying("share/" + name, to);
    if (!pc98::read_share_file(name, &bytes) || !file_write_all(to.c_str(), bytes.data(), bytes.size()))
      return fail("コピーできません <ESC>中止");
  }
  return 1;
}

void draw_screen() {
  scr_set_attr(attr::kCyan);
  scr_clear();
  ui_title_bar("システムインストールプログラム", nullptr);
  ui_title_product();
  scr_set_attr(attr::kWhite);
  scr_locate(16, 4);
  scr_puts("電算写植入力支援システム Typrex-PRO Version 5.0");
  scr_locate(16, 5);
  scr_puts("システムのファイルを指定のディレクトリへ転送します");
  scr_locate(0, 17);
  scr_puts(" 転送元ドライブにシステムディスクを入れてから始めて下さい");
  ui_status_line("各項目を指定して、<RET>を押して下さい", "<ESC>中止");
  const char* const blank[10] = {"       ", "       ", "       ", "       ", "       ",
                                 "       ", "       ", "       ", "       ", "       "};
  ui_fkey_line(blank);
}

}  // namespace

void inst_set_free_space_query(FreeSpaceQuery query) { g_free_space = query ? query : dos_free_space; }

int inst_install(const char* destination, const char* source) {
  if (!drive_ok(destination)) return fail("インストール先のドライブの指定が間違っています <ESC>中止");
  if (g_free_space(destination[0] - 0x40) < kInstallSpaceNeeded)
    return fail("転送先のメモリが足りません. 1.2MB 以上必要です <ESC>中止");

  std::string dest = destination;
  if (dest.size() > 3 && dest.back() == '\\') dest.pop_back();
  if (!directory_exists(dest) && pc98::dos_mkdir(dest.c_str()) != 0)
    return fail("ディレクトリが作成できません <ESC>中止");
  std::string dest_prefix = dest.back() == '\\' || dest.back() == ':' ? dest : dest + "\\";

  if (source[0] >= 'A' && source[0] <= 'Z' && source[1] == ':' && pc98::dos_drive_unit(source[0] - 'A') == 0)
    return install_shared_files(dest_prefix);

  pc98::FindData found;
  std::string pattern = std::string(source) + "*.*";
  if (pc98::dos_find_first(pattern.c_str(), pc98::dos_attr::kArchive, &found) != 0)
    return fail("コピーできません <ESC>中止");
  do {
    const char* name = found.name.data();
    if (!plain_name(name)) return fail("コピーできません <ESC>中止");
    std::string from = std::string(source) + name;
    std::string to = dest_prefix + name;
    show_copying(from, to);
    if (!copy_file(from, to)) return fail("コピーできません <ESC>中止");
  } while (pc98::dos_find_next(&found) == 0);
  return 1;
}

int inst_run() {
  draw_screen();
  std::array<char, 49> destination{};
  std::array<char, 49> source{};
  std::strcpy(destination.data(), "A:\\TX5");
  std::strcpy(source.data(), "B:");
  FormItem dest_item = FormItem::make_text("  転送先ディレクトリ", destination, "A:\\TX5", 48, upcase_validator);
  FormItem source_item = FormItem::make_text("  転送元ドライブ    ", source, "B:", 2, upcase_validator);
  std::array<FormItem*, 2> items{&dest_item, &source_item};
  if (form_run(Form{.column = 2, .row = 8, .width = 78, .items = items}) != 1) return -1;
  int result = inst_install(destination.data(), source.data());
  msg_confirm(result == 1 ? "インストールは［成功］しました" : "インストールは［失敗］しました");
  return result;
}

void txinst_main() {
  con_init();
  gfx_frame_mode();
  pc98::port_out(0xA6, 0);
  const int result = inst_run();
  gfx_clear_planes(1);
  con_exit(result == 0 ? 1 : 0);
}
