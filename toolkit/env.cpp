// TX.ENV: finding its directory, loading and saving the record.
#include "toolkit/env.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc98/core/suite_files.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/dos_init.h"
#include "pc98/text/sjis.h"
#include "toolkit/message.h"
#include "toolkit/strutil.h"

namespace {

struct EnvModule {
  EnvRecord record{};
  std::array<char, kEnvDirSize> dir{};
  std::array<char, kEnvDirSize + 8> file{};
  EnvModule() { std::snprintf(dir.data(), dir.size(), "%s", "A:\\TX5\\"); }
};

EnvModule& env() {
  static EnvModule m;
  return m;
}

// The directory of TX.ENV into env_dir and the file name beside it; false
// when the directory does not fit the 80 characters of env_dir.  settle:
// a first run may choose (and make) the per-user directory.
bool compute_dir(bool settle = true) {
  if (settle) pc98::settle_install_dir();
  std::string d;
  if (!pc98::dos_getenv("TX5", &d)) {
    char cd[80] = "";
    pc98::dos_get_current_dir(0, cd, sizeof cd);
    d = std::string(1, static_cast<char>('A' + pc98::dos_get_default_drive())) + ":\\" + cd;
  }
  size_t blank = d.find(' ');
  if (blank != std::string::npos) d.resize(blank);
  // The last character, not the second byte of a two-byte one.
  size_t last = std::string::npos;
  for (size_t i = 0; i < d.size(); ++i) {
    last = i;
    if (sjis_lead(static_cast<uint8_t>(d[i])) && i + 1 < d.size()) ++i;
  }
  if (last != std::string::npos && last + 1 == d.size() && d[last] == '\\') d.pop_back();
  d += '\\';
  bool fits = d.size() < kEnvDirSize;
  if (!fits) {
    d.resize(pc98::sjis::fit(d, kEnvDirSize - 2));
    d += '\\';
  }
  auto& m = env();
  std::memcpy(m.dir.data(), d.c_str(), d.size() + 1);
  str_upcase_sjis(m.dir.data());
  std::snprintf(m.file.data(), m.file.size(), "%sTX.ENV", m.dir.data());
  return fits;
}

template <size_t N>
void set_field(std::array<char, N>& field, const std::string& text) {
  field.fill(0);
  std::memcpy(field.data(), text.data(), std::min(text.size(), N - 1));
}

// The first run: defaults, and a TX.ENV holding them when it can be made.
int first_run() {
  auto& m = env();
  env_defaults(&m.record, m.dir.data());
  if (file_write_all(env_file_name(), &m.record, kEnvRecordSize)) {
    std::string host;
    pc98::dos_host_path(env_file_name(), false, &host);
    pc98::note_at_exit((std::string("TX.ENV を既定の設定で作成しました: ") + env_file_name()).c_str(), host);
  } else {
    pc98::dos_delete(env_file_name());  // a part written before the failure
    pc98::note_at_exit((std::string(env_file_name()) + " が作成できません. 既定の設定で続けます").c_str());
  }
  return 1;
}

template <size_t N>
void end_field(std::array<char, N>& field) {
  field[N - 1] = 0;
}

// TX.ENV into the record; every string field ends inside its field,
// whatever the file held.
bool read_record() {
  auto& r = env().record;
  if (!file_read_all(env_file_name(), &r, kEnvRecordSize)) return false;
  end_field(r.code_table_file);
  end_field(r.work_drive);
  end_field(r.editor_program);
  end_field(r.count_list_file);
  end_field(r.format_volume);
  return true;
}

// What a program killed while saving left in the installation directory:
// the temporaries of TX.ENV, the menu file, a table saved there and the
// installer's copies, each renamed over its file only once whole.
void remove_stale_temporaries() {
  // One look at the directory first: every program start comes here, and
  // there is rarely anything to remove.
  pc98::FindData found;
  const std::string pattern = std::string(env_dir()) + "*.$$$";
  if (pc98::dos_find_first(pattern.c_str(), pc98::dos_attr::kHidden | pc98::dos_attr::kSystem, &found) != 0) return;
  for (const char* name : {"TX.$$$", "TXMENU.$$$", "TXTBL.$$$", "TXINST.$$$"})
    pc98::dos_delete_stale((std::string(env_dir()) + name).c_str());
}

}  // namespace

EnvRecord& env_record() { return env().record; }
char* env_dir() { return env().dir.data(); }
const char* env_file_name() { return env().file.data(); }

void env_defaults(EnvRecord* record, const char* dir) {
  std::memset(record, 0, sizeof *record);
  set_field(record->code_table_file, "SK78A.TBL");
  set_field(record->work_drive, "A:\\");
  set_field(record->editor_program, "MIFES.EXE");
  std::string list = std::string(dir) + "TXCNT.LST";
  set_field(record->count_list_file, list.size() < record->count_list_file.size() ? list : "A:\\TX5\\TXCNT.LST");
  record->sort_key = 2;
  record->colour_base1 = 4;
  record->colour_base2 = 6;
  record->colour_window = 4;
  record->colour_dos_select = 5;
  record->colour_sk_select = 3;
}

int env_load() {
  const bool fits = compute_dir();
  if (fits) remove_stale_temporaries();
  if (fits) {
    int handle = -1;
    int opened = pc98::dos_open(env_file_name(), pc98::kOpenRead, &handle);
    if (opened == 0) pc98::dos_close(handle);
    if (opened == pc98::dos_err::kFileNotFound || opened == pc98::dos_err::kPathNotFound) return first_run();
  }
  if (!fits || !read_record()) {
    msg_confirm("環境ファイルが読み込めません");
    return 0;
  }
  return 1;
}

int env_load_existing() {
  if (!compute_dir(false)) return 0;
  remove_stale_temporaries();
  int handle = -1;
  if (pc98::dos_open(env_file_name(), pc98::kOpenRead, &handle) != 0) return 0;
  pc98::dos_close(handle);
  return read_record() ? 1 : -1;
}

int env_save() {
  bool fits = compute_dir();
  // TX.ENV is replaced only once the new record is whole and flushed: a
  // failed save leaves the old file as it was.
  const int ok = fits && file_write_all(env_file_name(), &env().record, kEnvRecordSize);
  if (!ok) {
    msg_confirm("環境ファイルが保存できません");
    return 0;
  }
  return 1;
}
