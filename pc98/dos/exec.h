// Program execution (interrupt 21h function 4Bh), the command interpreter
// and the console while the terminal is handed over.
//
// A DOS program name such as "TXSK2PC" or "TXENV.EXE" names a suite program
// when a program of that name (lower case, no extension) lies beside the
// running one; a suite child shares the terminal and the machine state.  Any
// other name is a DOS path or a name in the DOS current directory, else it is
// looked up on the host PATH (as given, in lower case, and without an .EXE,
// .COM or .BAT extension); such a program gets the terminal in its normal
// mode and gives it back.  Arguments are Shift-JIS and reach the child as
// UTF-8.  A host program's working directory is the DOS default drive's
// current directory; a suite child keeps the host directory (it finds the
// DOS current directories in the shared state).  Every child gets the drive
// map with absolute paths, so that a program started from the shell in
// another directory finds the same drives.  In headless runs and unit tests children other than
// suite programs read no keys (their standard input is /dev/null).
//
// The command interpreter is $SHELL (or /bin/sh) run with -c; commands go to
// /bin/sh when $SHELL does not read POSIX quoting, so that names quoted with
// shell_quote keep their meaning.
#pragma once

#include <string>
#include <vector>

namespace pc98 {

inline constexpr int kExecWait = 0;
inline constexpr int kExecOverlay = 2;

// Starts program with args (not counting argument 0).  Answers 0 when it was
// started (kExecWait: after it ended, its exit code in *exit_code;
// kExecOverlay does not return then), or a DOS error code: kFileNotFound
// when no such program exists, kAccessDenied when it cannot be run.
int dos_exec(const char* program, const std::vector<std::string>& args, int mode, int* exit_code);

// Starts program with a DOS command tail (split at blanks as the DOS C
// start-up code splits it; double quotes group) and waits: its exit code,
// or -1 when it could not be started.
int dos_spawn(const char* program, const char* tail);
std::vector<std::string> split_command_tail(const char* tail);

// The host program dos_exec would run for a DOS program name, or "" when
// there is none; *suite (may be null) tells whether it is a suite program.
std::string exec_resolve(const char* program, bool* suite);

// Runs command (Shift-JIS) through the command interpreter; a null or empty
// command starts it interactively.  With captured set, the output (as
// Shift-JIS) is collected there instead of reaching the terminal and the
// command reads no keys.  Answers the exit status, or -1 when the
// interpreter could not be started.  The caller hands the terminal over.
int dos_run_shell(const char* command, std::string* captured);

// Runs the user's editor on the file named by a DOS path, without a
// command interpreter: command (Shift-JIS, the configured editor with its
// options) is split into words at blanks and its program word resolved like
// dos_exec, or taken as a host path when it holds a '/'; when a DOS name
// names no program on the host, $VISUAL, then $EDITOR, then vi is run
// instead, and a host path that names none is a failure.  The file's host path is the last argument, as
// one word.  The terminal is handed over for the run.  Exit status, or -1;
// kEditTakenBack when, in UTF-8, the saved text held a character
// Shift-JIS cannot write and the file was put back as it was.
inline constexpr int kEditTakenBack = -2;
int dos_run_editor(const char* command, const char* dos_path);

// A name quoted for a POSIX shell: one word that stands for exactly these
// bytes.
std::string shell_quote(const std::string& utf8);

// The host terminal while it is handed over: whether there is one (not in
// headless runs or unit tests), text written to it, one key read from it
// (its byte, -1 at the end of input).
bool host_console();
void host_console_write(const char* sjis);
int host_console_wait_key();

}  // namespace pc98
