// TX.ENV: finding its directory, loading and saving the record.
#include "toolkit/env.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "pc98/dos/dos.h"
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
// when the directory does not fit the 80 characters of env_dir.
bool compute_dir() {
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
void end_field(std::array<char, N>& field) {
  field[N - 1] = 0;
}

}  // namespace

EnvRecord& env_record() { return env().record; }
char* env_dir() { return env().dir.data(); }
const char* env_file_name() { return env().file.data(); }

int env_load() {
  auto& r = env().record;
  if (!compute_dir() || !file_read_all(env_file_name(), &r, kEnvRecordSize)) {
    msg_confirm("環境ファイルが読み込めません");
    return 0;
  }
  // Every string field ends inside its field, whatever the file held.
  end_field(r.code_table_file);
  end_field(r.work_drive);
  end_field(r.editor_program);
  end_field(r.count_list_file);
  end_field(r.format_volume);
  return 1;
}

int env_save() {
  bool fits = compute_dir();
  // The new record goes to a file beside TX.ENV, which it replaces only
  // once it is whole: a failed save leaves the old file as it was.
  std::string temp = std::string(env_dir()) + "TX.$$$";
  int ok = fits && file_write_all(temp.c_str(), &env().record, kEnvRecordSize);
  if (ok && pc98::dos_replace_file(temp.c_str(), env_file_name()) != 0) ok = 0;
  if (!ok) {
    if (fits) pc98::dos_delete(temp.c_str());
    msg_confirm("環境ファイルが保存できません");
    return 0;
  }
  return 1;
}
