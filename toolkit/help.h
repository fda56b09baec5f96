// Online help: a page of fifteen fixed lines and a closing line, shown as a
// form over the work area (the form saves and restores the text screen), and
// the pages of the file manager's main screens.  The calling screen erases
// its own frame before and draws it again after.
#pragma once

#include <span>

inline constexpr int kHelpLines = 15;

// Shows the page and returns when it is closed: 1 with RET, 0 with ESC.
// closing replaces the usual closing line (a page that leads to another).
int help_show(std::span<const char* const, kHelpLines> lines, const char* closing = nullptr);

// The pages of the main screens.
void help_drive_select();
void help_dir_tree();
void help_dos_list();
// Two pages: the list's keys, then (after RET) the keys of its input fields.
void help_sk_list();
