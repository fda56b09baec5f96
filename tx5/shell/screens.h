// The screens TX5's dispatcher chains together, and the shared pieces of
// the drive selection that the file lists use.
#pragma once

#include "tx5/shell/tx5_state.h"

// Drive selection: 0x1C0D (drive taken, tx5().current_drive) or 27.
int drive_select_screen(ScreenOrigin origin);

// DOS side entry (directory tree and file list): 27, 3 or 0x1C0D.
int dos_side_entry(ScreenOrigin origin);

// SK side entry: 0 after ESC, 1 after RET, 2 when the medium is no SK
// floppy, 3 otherwise.
int sk_side_entry(ScreenOrigin origin);

// The rows of the list window: origin row + 2 up to origin row + 2 +
// list window height + 1, 80 columns, attribute 0xA1.
void clear_list_window(ScreenOrigin origin);

// Medium setter: in target mode the target kind, otherwise the medium kind
// (and no target kind).
void set_medium_kind(int kind);
// The header of row 0 for the medium and target kinds ("【ＳＫモード】",
// "【ＤＯＳ→ＳＫ】"...) and the medium marks at the left of rows 2 and 11.
void draw_direction_header();
// The opening title box: drawn while the title flag is set; the eraser.
void show_opening_title();
void erase_title_box();
