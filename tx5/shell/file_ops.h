// File operations of the DOS file list on the selection (in selection
// order) or on the file under the cursor, the destination choice through
// the dispatcher in target mode, and the single-file copy that keeps date,
// time and attributes.
#pragma once

#include <string>

#include "tx5/shell/dos_side.h"

inline constexpr int kCopyModeCopy = 0;
inline constexpr int kCopyModeMove = 1;

// 1 when the file was copied (or the user skipped an existing destination),
// 0 when the copy failed; a failed copy leaves no destination behind, and a
// move deletes its source only after a complete copy.
int copy_one_file(const char* source, const char* destination, int mode);
// Whether two DOS paths name the same file (also through two drive letters
// over one host directory).
bool same_file(const char* a, const char* b);

// Runs the dispatcher in target mode with the DOS side's state kept; answers
// the dispatcher's result, and on 3 the destination drive and, for a DOS
// destination, the destination directory.  show_upper, when given, draws
// the origin's list again in the rows left to it.
struct TargetChoice {
  int result = 0;
  int drive = 0;
  int kind = 0;
  std::string path;
};
TargetChoice choose_target(ScreenOrigin origin, void (*show_upper)(ScreenOrigin) = nullptr);

bool op_delete(ScreenOrigin origin);  // false when cancelled
void op_copy(ScreenOrigin origin, int mode);
void op_convert(ScreenOrigin origin);
void op_edit(ScreenOrigin origin);
void op_new_file(ScreenOrigin origin);
void op_rename(ScreenOrigin origin);
void op_attributes(ScreenOrigin origin);
void op_run_program(ScreenOrigin origin);
void op_dos_shell(ScreenOrigin origin);
void op_filter(ScreenOrigin origin);
