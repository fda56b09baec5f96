// The command lines TX5 gives the SK tool programs, built in one place, and
// the SK work file names.  Arguments are Shift-JIS; S and D are drive
// letters, NAME an SK display name.
#pragma once

#include <string>
#include <string_view>

namespace skfloppy {

// "A:\SKTEMP." / "A:\SKCTEMP." with the work drive letter in place of A.
std::string sk_work_file1(char work_drive);
std::string sk_work_file2(char work_drive);
// Drive, ":", "\" of work file 1, then the display name with its first "-"
// replaced by ".": A:\MANU0001.01.
std::string dos_copy_name(char work_drive, std::string_view display_name);
// The display name with its first "-" replaced by ".".
std::string dos_file_name(std::string_view display_name);

// TXSK2PC "S: NAME DIR\FILE"; dir is cut at its first blank and loses a
// trailing "\".
std::string sk2_pc_convert_line(char s, std::string_view name, std::string_view dir);
// TXSK2PC "S: NAME WORK1 LIMIT" (view 4000, preview 31, edit 60000).
inline constexpr int kViewLimit = 4000;
inline constexpr int kPreviewLimit = 31;
inline constexpr int kEditLimit = 60000;
std::string sk2_pc_quiet_line(char s, std::string_view name, char work_drive, int limit);
// TXSK2PC's exit when the DOS file holds the text only up to a sector that
// could not be read (0 done, 255 failed).
inline constexpr int kSk2PcTextCut = 1;
// TXPC2SK "PATH D: NAME".
std::string pc2_sk_import_line(std::string_view path, char d, std::string_view dos_name);
// TXPC2SK "COPY S:  NAME".
std::string pc2_sk_write_back_line(char work_drive, char s, std::string_view name);
// TXSK2SK "S: NAME D: ".
std::string sk2_sk_copy_line(char s, std::string_view name, char d);
// TXUNDEL "S: ".
std::string undelete_line(char s);

}  // namespace skfloppy
