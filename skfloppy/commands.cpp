#include "skfloppy/commands.h"

#include "pc98/text/sjis.h"

namespace skfloppy {

namespace {

std::string drive(char letter) { return std::string(1, letter) + ":"; }

}  // namespace

std::string SkWorkFile1(char work_drive) { return drive(work_drive) + "\\SKTEMP."; }
std::string SkWorkFile2(char work_drive) { return drive(work_drive) + "\\SKCTEMP."; }

std::string DosFileName(std::string_view display_name) {
  std::string name(display_name);
  for (size_t i = 0; i < name.size(); ++i) {
    if (pc98::sjis::is_lead(static_cast<uint8_t>(name[i]))) {
      ++i;
      continue;
    }
    if (name[i] == '-') {
      name[i] = '.';
      break;
    }
  }
  return name;
}

std::string DosCopyName(char work_drive, std::string_view display_name) {
  return SkWorkFile1(work_drive).substr(0, 3) + DosFileName(display_name);
}

std::string Sk2PcConvertLine(char s, std::string_view name, std::string_view dir) {
  // The directory is cut at its first blank and loses a trailing "\" (a
  // backslash that is the second byte of a Shift-JIS character stays).
  std::string d;
  bool last_single_backslash = false;
  for (size_t i = 0; i < dir.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(dir[i]);
    if (c == ' ') break;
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
  return drive(s) + " " + std::string(name) + " " + d + "\\" + DosFileName(name);
}

std::string Sk2PcQuietLine(char s, std::string_view name, char work_drive, int limit) {
  return drive(s) + " " + std::string(name) + " " + SkWorkFile1(work_drive) + " " +
         std::to_string(limit);
}

std::string Pc2SkImportLine(std::string_view path, char d, std::string_view dos_name) {
  return std::string(path) + " " + drive(d) + " " + std::string(dos_name);
}

std::string Pc2SkWriteBackLine(char work_drive, char s, std::string_view name) {
  return DosCopyName(work_drive, name) + " " + drive(s) + "  " + std::string(name);
}

std::string Sk2SkCopyLine(char s, std::string_view name, char d) {
  return drive(s) + " " + std::string(name) + " " + drive(d) + " ";
}

std::string UndeleteLine(char s) { return drive(s) + " "; }

}  // namespace skfloppy
