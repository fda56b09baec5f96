// The directory tree: the scan of a drive into the node table, the
// connectors between the lines, and the tree screen with its preview of the
// files under the cursor and its header (volume label, free space).
#pragma once

#include "tx5/shell/dos_side.h"

// Appends one node (path without trailing backslash, the root as "A:\");
// nodes deeper than 20 levels and paths longer than DOS holds are left out.
void add_node(const char* path, const char* name);
// Adds the subdirectories below directory (ending in a backslash),
// depth first in DOS listing order; directory links are not followed.
void scan_directory(const char* directory);
void draw_connectors();
// A fresh table for the current drive: the root, the scan, the connectors.
void rebuild_tree();
// The same after other programs may have changed the directories: the
// cursor goes back to the node of path when it is still there (else the
// root), and the node becomes the current one.
void rebuild_tree_at(const char* path);

// The header rows of the tree (directory count, volume label, free space).
void tree_draw_header(ScreenOrigin origin);
// The tree lines from the cursor top index.
void tree_draw_lines(ScreenOrigin origin);
// The volume label and the free space of the current drive, read afresh.
void tree_draw_volume(ScreenOrigin origin);
// The separator between the tree and the preview (mask 0 erases it).
void tree_separator(ScreenOrigin origin, uint8_t mask);
// Title bar and function-key guide of the tree.
void tree_draw_furniture();

// 27 (back to the drive selection) or 0x1C0D (open the file list of the
// current node).
int tree_screen(ScreenOrigin origin);
