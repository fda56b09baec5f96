#include "sk2pc/sk2pc_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "codetable/configured_table.h"
#include "pc98/core/bios.h"
#include "pc98/core/machine.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/dos/dos.h"
#include "pc98/keyboard/keycodes.h"
#include "pc98/text/sjis.h"
#include "skfloppy/commands.h"
#include "skfloppy/disk.h"
#include "skfloppy/volume.h"
#include "toolkit/keyboard.h"
#include "toolkit/line_edit.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"

namespace {

constexpr int kPathColumn = 12;
constexpr int kPathWidth = 66;
constexpr size_t kOutputChunk = 64 * 1024;

int bottom_row() { return scr_line_count() - 1; }

void clear_bottom_row() {
  scr_locate(0, bottom_row());
  scr_set_attr(attr::kYellow);
  scr_blanks(80);
  scr_locate(0, bottom_row());
}

int upcase_hook(char* text) {
  str_upcase_sjis(text);
  return 1;
}

bool file_exists(const std::string& path) {
  uint8_t attributes = 0;
  return pc98::dos_get_attributes(path.c_str(), &attributes) == pc98::dos_err::kOk &&
         !(attributes & (pc98::dos_attr::kDirectory | pc98::dos_attr::kVolume));
}

// The output file: bytes collected and written in chunks; a failed write
// makes the conversion fail.
class OutputFile {
 public:
  explicit OutputFile(int handle) : handle_(handle), buffer_(kOutputChunk) {}
  void put(const uint8_t* bytes, size_t n) {
    while (n != 0) {
      if (used_ == kOutputChunk) flush();
      const size_t k = std::min(n, kOutputChunk - used_);
      std::memcpy(buffer_.data() + used_, bytes, k);
      used_ += k;
      bytes += k;
      n -= k;
    }
  }
  void put(uint8_t b) { put(&b, 1); }
  void flush() {
    if (used_ == 0) return;
    size_t done = 0;
    if (pc98::dos_write(handle_, buffer_.data(), used_, &done) != pc98::dos_err::kOk || done != used_) failed_ = true;
    used_ = 0;
  }
  // True when every byte reached the file and the close succeeded.
  bool close() {
    flush();
    if (pc98::dos_close(handle_) != pc98::dos_err::kOk) failed_ = true;
    return !failed_;
  }

 private:
  int handle_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace

int32_t sk2pc_parse_limit(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;  // clamped below
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

std::array<char, 10> sk2pc_sk_name(const char* argument) {
  std::array<char, 11> field;
  field.fill(' ');
  int at = 0;
  int limit = 11;  // characters copied before a separator
  for (const char* p = argument; *p && at < limit; ++p) {
    if (*p == '-' || *p == '.') {
      at = 8;
      limit = 11;  // the separator and two characters after it
    }
    field[static_cast<size_t>(at++)] = *p;
  }
  std::array<char, 10> name;
  std::copy_n(field.begin(), 8, name.begin());
  name[8] = field[9];
  name[9] = field[10];
  return name;
}

std::string sk2pc_file_name_part(const std::string& path) {
  size_t start = path.size();
  // Walk the path byte by byte so that a trail byte that equals "\" does
  // not count as a separator.
  size_t last = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    auto b = static_cast<uint8_t>(path[i]);
    if (pc98::sjis::is_lead(b)) {
      ++i;
      continue;
    }
    if (b == '\\' || b == ':' || b == '/') last = i + 1;
  }
  start = last;
  std::string file = path.substr(start);
  size_t dot = std::string::npos;
  for (size_t i = 0; i < file.size(); ++i) {
    if (pc98::sjis::is_lead(static_cast<uint8_t>(file[i]))) {
      ++i;
      continue;
    }
    if (file[i] == '.') dot = i;
  }
  std::string base = dot == std::string::npos ? file : file.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
  return base + "." + ext;
}

bool sk2pc_output_is_work_file(const std::string& path) {
  if (path.empty() || path[0] < 'A' || path[0] > 'Z') return false;
  const std::string work = skfloppy::sk_work_file1(path[0]);
  // DOS takes the name with or without its empty extension's point.
  return path == work || path == work.substr(0, work.size() - 1);
}

Sk2pc::Sk2pc(SkFileReader& reader) : reader_(reader), words_(reader), decoder_(words_, table_) {
  reader_.set_decoder(&decoder_);
}

void Sk2pc::show(const char* sjis) {
  if (note) note(sjis);
  msg_confirm(sjis);
}

bool Sk2pc::load_table(const char* dos_path) { return table_loaded(table_.load(dos_path)); }

bool Sk2pc::load_table(const char* dir, std::string_view name) {
  return table_loaded(load_configured_table(table_, dir, name));
}

bool Sk2pc::table_loaded(bool ok) {
  if (ok) pc98::port_out(0xA6, 1);  // the table's second half was the last page used
  if (!ok) show("テーブルファイルがロードできません");
  return ok;
}

int Sk2pc::run(int argc, const char* const* argv) {
  if (!sk2pc_arguments_convert(argc)) {
    std::fputs(kSk2pcBanner, stdout);
    std::fflush(stdout);
    return kSk2pcOk;
  }
  const bool interactive = argc == 4;
  const int32_t limit = interactive ? kInteractiveLimit : sk2pc_parse_limit(argv[4]);
  const char drive = skfloppy::drive_letter_argument(argv[1]);
  std::string name = argv[2];
  std::string path = argv[3];
  str_upcase_sjis(name.data());
  str_upcase_sjis(path.data());
  return convert(interactive, limit, drive, name, path);
}

bool Sk2pc::ask_for_path(std::string& path) {
  const int row = bottom_row();
  pc98::port_out(0xA6, 0);
  scr_save_row(row);
  clear_bottom_row();
  scr_puts("ファイル名：");
  std::array<char, kPathWidth + 1> edited{};
  std::string initial = path.substr(0, kPathWidth);
  // Started from the file manager the editing keys are its strings; run on
  // its own there are none yet, and the editor needs the toolkit's.
  const bool own_keys = !pc98::state().keyboard.fkey_table_valid;
  if (own_keys) fkey_install();
  uint16_t answer = line_edit(kPathColumn, row, kPathWidth, edited, initial.c_str(), upcase_hook);
  if (own_keys) fkey_restore();
  scr_restore_row(row);
  if (answer != pc98::key::kRet) return false;
  path = edited.data();
  return true;
}

int Sk2pc::convert(bool interactive, int32_t limit, char drive, std::string sk_name, std::string path) {
  if (table_required && !table_.loaded()) return kSk2pcFailed;  // the load said so already
  uint8_t daua = 0;
  if (drive >= 'A' && drive <= 'Z') daua = pc98::state().dos.daua[static_cast<size_t>(drive - 'A')];
  std::optional<pc98::DiskReadLock> read_lock;
  if (never_waits && daua != 0) read_lock.emplace(daua);
  if (daua == 0 || reader_.checkDrive(daua) != 0) return kSk2pcFailed;  // 0: no such drive

  if (interactive) {
    clear_bottom_row();
    while (file_exists(path)) {
      std::string question =
          sk2pc_file_name_part(path) + " : 同名のファイルがあります. <RET>上書き <ESC>ファイル名入力";
      if (msg_confirm(question.c_str()) == 1) break;
      if (!ask_for_path(path)) return kSk2pcFailed;
    }
  }

  std::array<char, 10> name10 = sk2pc_sk_name(sk_name.c_str());
  // A quiet run asks nothing after the drive check, so the index cylinder
  // read there is still the floppy's; a question may have waited while
  // someone changed the floppy.  The SK file is opened before the output
  // is made: one that cannot be opened leaves no empty file in its place
  // (an old file of that name stays as it was).
  const int opened = interactive ? reader_.open(daua, name10) : reader_.open_in_index_read(daua, name10);
  if (opened != 0) return kSk2pcFailed;

  // A text the user keeps lands whole and flushed; TX5's work file is
  // shown or edited and then deleted, so it is named whole but not flushed
  // (the flushes were most of a preview's time).
  int handle = -1;
  const bool flush = !sk2pc_output_is_work_file(path);
  if (pc98::dos_create_whole(path.c_str(), pc98::dos_attr::kNormal, &handle, flush) != pc98::dos_err::kOk) {
    reader_.close();
    show("DOSファイルがオープンできません");
    return kSk2pcFailed;
  }
  OutputFile out(handle);

  if (interactive) {
    clear_bottom_row();
    std::string shown = "ファイル名：" + path;
    scr_puts(shown.c_str());
    pc98::display_flush();
  }

  {
    // A text of more than a few tracks is read from the image loaded once
    // under one lock, rather than locking and reading the file per track; a
    // preview reads its track or two straight from the file.
    constexpr int kHeldFromSectors = 4 * skfloppy::kSectorsPerTrack;
    std::optional<pc98::DiskReadHold> hold;
    if (reader_.data_sectors() > kHeldFromSectors && limit > kHeldFromSectors * skfloppy::kMfmSectorBytes)
      hold.emplace(daua);
    sk2pc_convert_loop(decoder_, limit, [&](const uint8_t* bytes, size_t n) { out.put(bytes, n); });
  }
  out.put(0x1A);
  const bool written = out.close();
  if (reader_.read_failed() && note) {
    // The dialog's message does not say which sector; the host side learns it.
    const auto at = skfloppy::cchss_from_linear(reader_.failed_sector());
    char line[80];
    std::snprintf(line, sizeof line, "セクタ %.5s が読めません (状態 %02Xh)  テキストはそこまでです", at.data(),
                  reader_.failed_status());
    note(line);
  }
  if (!written) {
    // A drive that filled up: no file cut short is left behind.
    pc98::dos_delete(path.c_str());
    reader_.close();
    show("DOSファイルに書き込めません");
    return kSk2pcFailed;
  }

  // The text read up to a sector the user gave up on is kept, but it is
  // not the file: the exit says so, so that nobody takes it for the whole.
  const bool cut = reader_.read_failed();
  if (reader_.close() != 0) return kSk2pcFailed;
  pc98::port_out(0xA6, 0);
  return cut ? kSk2pcCut : kSk2pcOk;
}
