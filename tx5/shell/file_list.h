// The DOS file list: up to 200 entries of the current node's directory as
// 75-byte display records, their headings read lazily, sorting, selection
// in selection order, the three display formats and the list screen.
#pragma once

#include <string>

#include "tx5/shell/dos_side.h"

// Record layout.
inline constexpr int kEntryName = 0;
inline constexpr int kEntryExt = 9;
inline constexpr int kEntrySize = 13;
inline constexpr int kEntryDate = 23;
inline constexpr int kEntryTime = 32;
inline constexpr int kEntryAttr = 38;
inline constexpr int kEntryMark = 43;
inline constexpr int kEntryHeading = 45;
inline constexpr int kEntryClose = 72;

// The display record of one directory entry (heading not yet read).
FileEntry make_entry(const char* name, uint32_t size, uint16_t date, uint16_t time, uint8_t attributes);
// Reads the heading of an entry of the current node's directory once.
void read_heading(FileEntry& entry);

// Clears the selection, reads the volume label, lists path + "\" + filter.
void read_directory(const char* path);
// Title bar with the caption and the sort name, read the current node's
// directory and sort it.
void read_and_sort();
void sort_list();
// Entry i read again from its directory (heading not yet read); false when
// the file is gone.
bool refresh_entry(int i);
// Read and sort again after another program may have changed the directory:
// the selection and the cursor stay on the same files.
void reread_keeping_places();
const char* sort_name();

// The full DOS path of entry i of the list in the current node's directory.
std::string entry_path(int i);
// "NAME.EXT" of entry i, without blanks and without a trailing dot.
std::string entry_name(int i);

void select_toggle(int i);
void select_entry(int i);    // when not yet selected
void deselect_entry(int i);  // when selected; later numbers move down
// The entries in selection order.
int selection_at(int number);  // index of the entry with that number, -1 if none

// Path line and entry count rows of the list screen.
void list_draw_header(ScreenOrigin origin);
void list_draw(ScreenOrigin origin);
// Function-key guide of the list for a shift state (0 plain, or the
// keyboard BIOS bits of SHIFT, CTRL, GRPH).
void list_draw_guide(uint8_t shift);

// 27 (back to the tree); in target mode 3 (confirmed) or 0x1C0D (cancelled).
int file_list_screen(ScreenOrigin origin);
