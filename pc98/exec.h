// Program execution (interrupt 21h function 4Bh) and the command
// interpreter.
//
// A DOS program name such as "TXSK2PC" or "TXENV.EXE" names a suite program
// when a program of that name (lower case, no extension) lies beside the
// running one; a suite child shares the terminal and the machine state.  Any
// other name is looked up on the host PATH (a name with a directory part is
// taken as a DOS path); such a program gets the terminal in its normal mode
// and gives it back.  Arguments are Shift-JIS and reach the child as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace pc98 {

inline constexpr int kExecWait = 0;
inline constexpr int kExecOverlay = 2;

// Starts program with args (not counting argument 0).  Answers 0 when it was
// started (kExecWait: after it ended, its exit code in *exit_code; kExecOverlay
// does not return then), or a DOS error code: kFileNotFound when no such
// program exists, kAccessDenied when it cannot be run.
int dos_exec(const char* program, const std::vector<std::string>& args, int mode, int* exit_code);

// The host program dos_exec would run for a DOS program name, or "" when
// there is none; *suite tells whether it is a suite program.
std::string exec_resolve(const char* program, bool* suite);

// Runs command (Shift-JIS) through the command interpreter, $SHELL or
// /bin/sh, with -c; a null or empty command starts it interactively.  The
// host's current directory is the DOS default drive's current directory
// while it runs.  Answers the exit status, or -1 when it could not start.
int dos_run_shell(const char* command);

// A file name quoted for the host shell: the result is one shell word that
// stands for exactly these bytes.
std::string shell_quote(const std::string& utf8);

}  // namespace pc98
