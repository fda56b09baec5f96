// Program start and end, child programs, the DOS shell and the loader
// hand-off.  A program takes over the console state it needs (20-line
// text, frame plane, function-key strings, STOP key, Ctrl-Break, DOS
// critical errors) in con_init and gives it back in con_exit.
#pragma once

// Spawn modes.
inline constexpr int kSpawnWait = 0;
inline constexpr int kSpawnOverlay = 2;

void con_init();
[[noreturn]] void con_exit(int code);

// 0 when started (mode 0: after the child ended), -1 when the user gave up.
int prog_launch(int mode, const char* path, const char* argument);
// Returns only when the user gave up (-1).
int prog_chain(const char* path, const char* argument);
// command may be null for an interactive command interpreter; answers 1.
int dos_shell(const char* command);
// The loader's process segment, or 0.
unsigned loader_psp();
void loader_run(const char* command);

// The end banner line con_exit writes (set by each program; may be null).
void con_set_end_banner(const char* line);
