// The configuration file TX.ENV: one 233-byte record shared by every program
// of the suite, in the directory the environment variable TX5 names (a DOS
// path such as "A:\TX5\"), else the current directory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct EnvRecord {
  std::array<char, 49> code_table_file;
  std::array<char, 49> work_drive;
  std::array<char, 49> editor_program;
  std::array<char, 49> count_list_file;
  uint16_t list_format;      // 0 details with heading, 1 details, 2 names only
  uint16_t sort_key;         // 0 none, 1 date, 2 name, 3 size, 4 extension
  uint16_t sort_descending;  // 0 ascending, 1 descending
  uint16_t tashonimu_function;
  uint16_t sk_list_header;  // 0 shown, 1 left out
  uint16_t colour_base1;
  uint16_t colour_base2;
  uint16_t colour_window;  // colour index 0..6
  uint16_t colour_dos_select;
  uint16_t colour_sk_select;
  uint16_t format_drive;  // 0..7
  std::array<char, 7> format_volume;
  uint16_t format_data_type;   // 0..5
  uint16_t copy_source_drive;  // 0..7
  uint16_t copy_dest_drive;    // 0..7
  uint16_t start_screen;       // 0 title, 1 current directory list, 2 drive selection
};
#pragma pack(pop)
static_assert(sizeof(EnvRecord) == 233);
static_assert(offsetof(EnvRecord, list_format) == 196);
static_assert(offsetof(EnvRecord, format_volume) == 218);
static_assert(offsetof(EnvRecord, format_data_type) == 225);
static_assert(offsetof(EnvRecord, start_screen) == 231);

inline constexpr size_t kEnvRecordSize = 233;
inline constexpr size_t kEnvDirSize = 81;

// The program's one record and the directory of TX.ENV ("A:\TX5\" before the
// first load or save).
EnvRecord& env_record();
char* env_dir();

// The settings of a first run: the sample code table SK78A.TBL, work drive
// A:\, the editor MIFES.EXE (no host program: the user's $VISUAL or $EDITOR
// is started instead), the count list TXCNT.LST in the installation
// directory dir (A:\TX5\TXCNT.LST when that does not fit), lists with
// heading sorted by name, the colours 4, 6, 4, 5, 3, every other choice 0.
void env_defaults(EnvRecord* record, const char* dir);

// 1 on success, 0 on failure (after the message on row 19).  A missing
// TX.ENV is a first run: the record gets env_defaults, a new TX.ENV is
// written with them (a note at the end of the run says where) and the
// answer is 1, also when it cannot be written.  An existing file is never
// replaced here; one shorter than 233 bytes or unreadable fails.  env_save
// writes a temporary file beside TX.ENV and renames it over the old one only
// when the whole record was written and closed.
int env_load();
int env_save();
// For tools that only read the settings: TX.ENV where it is now, nothing
// made and nothing shown.  1 read, 0 none there, -1 one that cannot be read.
int env_load_existing();

// The file name env_load and env_save use, after computing env_dir.
const char* env_file_name();
