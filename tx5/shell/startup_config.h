// TX5's start-up settings: TX.ENV and the command-line options applied to
// the program's state record, and the settings taken over again after the
// environment settings program has run.
#pragma once

#include <string>

// Before boot: each argument that is no option and no "d:" names an image
// file, which goes into the first free SK floppy drive (and the drive
// selection starts on it).  False with *error for an unknown option or an
// argument that names no image file.
bool tx5_take_images(int argc, char** argv, std::string* error);

// Start-up steps 5 to 9: read TX.ENV; when it could be read take the work
// drive, list format, sort order and direction, the start screen, the
// options ("/O", "/D", "d:") and the window colour.  Values out of range are
// passed over (the built-in value stays).
void tx5_apply_config(int argc, char** argv);

// After TXENV: read TX.ENV again and, only when that succeeded, take over
// the list format (both lists), sort order and direction.  Answers
// env_load's result.
int tx5_reload_config();

// Palette entries 8..15 in the configured window colour again (after a
// graphics set-up put them back to cyan); nothing when the record held no
// valid colour.
void tx5_apply_window_colour();

// The 12-bit palette colour (0x0GRB) of a colour index 0..6, 0 outside.
unsigned window_colour_of(int index);
