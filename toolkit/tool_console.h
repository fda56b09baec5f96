// The console of the floppy tools.  They run inside the screen and key
// state of the program that started them and end with a plain exit; run
// from a shell with no such state, they first set up what their screens
// need (20-line text, the toolkit's key strings).  Also the screen pieces
// both tools' forms share.
#pragma once

void tool_console_attach();

// Ten blank labels for the function-key row.
extern const char* const kBlankFkeyLabels[10];
// The options of a drive choice: "A:" .. "H:" for index 0..7.
inline constexpr int kDriveChoices = 8;
extern const char* const kDriveOptions[kDriveChoices];
