// Where the suite keeps its files on the host: the shared files installed
// with the programs (the sample code table), the per-user configuration
// directory, and notes for the user printed once the terminal is given back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc98 {

// The shared files beside an executable: <exe dir>/../share/typrex5/ when
// that directory exists, else <exe dir>/../share/ (the build tree), else "".
// The answer ends with '/'.
std::string share_dir_of_executable(const std::string& exe_path);
// The same for the running program (/proc/self/exe).
std::string suite_share_dir();

// The bytes of one file of suite_share_dir(); name is a plain file name
// (no separators, not "." or "..").  false when it is missing or unreadable.
bool read_share_file(std::string_view name, std::vector<uint8_t>* bytes);
// The plain names of the regular files in suite_share_dir(), as Shift-JIS
// 8.3 names; names that have none are left out.
std::vector<std::string> share_file_names();

// The per-user configuration directory: $XDG_CONFIG_HOME/typrex5 when that
// variable holds an absolute path, else $HOME/.config/typrex5 when HOME is
// set and not empty, else "".  Nothing is created.
std::string user_config_dir();

// One line for standard error, printed when the machine shuts down, after
// the terminal is given back: the Shift-JIS text, then host_path (the
// host's own name of a file, UTF-8) in parentheses when given.
void note_at_exit(const char* sjis, const std::string& host_path = {});
void print_exit_notes();

}  // namespace pc98
