/*
 * Joins drive letters, names and paths into the argument strings of the SK tools. The builders
 * share no state and check nothing: what they are given goes into the line, with only directories
 * and DOS file names reshaped.
 */
#include "skfloppy/commands.h"

#include "pc98/text/sjis.h"

namespace skfloppy {

namespace {

std::string drive(char letter) { return std::string(1, letter) + ":"; }

}  // namespace

std::string sk_work_file1(char work_drive) { return drive(work_drive) + "\\SKTEMP."; }
std::string sk_work_file2(char work_drive) { return drive(work_drive) + "\\SKCTEMP."; }

std::string dos_file_name(std::string_view display_name) {
  std::string name(display_name);
  for (size_t i = 0; i < name.size(); ++i) {
    if (pc98::sjis::is_lead(static_cast<uint8_t>(name[i]))) {
      // The second byte of a two-byte character is skipped, so only a "-" standing alone is
      // replaced.
      ++i;
      continue;
    }
    if (name[i] == '-') {
      name[i] = '.';
      // Later dashes stay: A-01-02 becomes A.01-02.
      break;
    }
  }
  return name;
}

std::string dos_copy_name(char work_drive, std::string_view display_name) {
  // The first three characters of work file 1 are the drive, ":" and "\".
  return sk_work_file1(work_drive).substr(0, 3) + dos_file_name(display_name);
}

std::string sk2_pc_convert_line(char s, std::string_view name, std::string_view dir) {
  // The directory is cut at its first blank and loses a trailing "\" (a
  // backslash that is the second byte of a Shift-JIS character stays).
  std::string d;
  bool last_single_backslash = false;
  for (size_t i = 0; i < dir.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(dir[i]);
    if (c == ' ') break;
    // A lead byte with nothing after it is copied as a single byte.
    if (pc98::sjis::is_lead(c) && i + 1 < dir.size()) {
      d += dir.substr(i, 2);
      ++i;
      last_single_backslash = false;
      continue;
    }
    d += static_cast<char>(c);
    last_single_backslash = c == '\\';
  }
  if (last_single_backslash) d.pop_back();
  return drive(s) + " " + std::string(name) + " " + d + "\\" + dos_file_name(name);
}

// With drives A and C and limit 31 the line reads "A: NAME C:\SKTEMP. 31".
std::string sk2_pc_quiet_line(char s, std::string_view name, char work_drive, int limit) {
  return drive(s) + " " + std::string(name) + " " + sk_work_file1(work_drive) + " " + std::to_string(limit);
}

std::string pc2_sk_import_line(std::string_view path, char d, std::string_view dos_name) {
  return std::string(path) + " " + drive(d) + " " + std::string(dos_name);
}

// The DOS copy is the source and the SK name the target: "C:\MANU0001.01 A:  MANU0001-01".
std::string pc2_sk_write_back_line(char work_drive, char s, std::string_view name) {
  return dos_copy_name(work_drive, name) + " " + drive(s) + "  " + std::string(name);
}

// The line ends in a blank after the target drive; no target name is given.
std::string sk2_sk_copy_line(char s, std::string_view name, char d) {
  return drive(s) + " " + std::string(name) + " " + drive(d) + " ";
}

std::string undelete_line(char s) { return drive(s) + " "; }

}  // namespace skfloppy
