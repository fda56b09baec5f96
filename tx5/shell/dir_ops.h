// Directory operations started from the tree: copy the plain files of a
// directory, delete a directory with its files, rename, create, the volume
// label, and the file search with its results window.  Each works on the
// current node and answers 1 on success, 0 on failure or cancel.
#pragma once

#include "tx5/shell/dos_side.h"

int dir_copy(ScreenOrigin origin);
int dir_delete(ScreenOrigin origin);
int dir_rename(ScreenOrigin origin);
int dir_create(ScreenOrigin origin);
int dir_volume_label(ScreenOrigin origin);
// On success the found directory is the current node, the tree cursor shows
// it and the pattern is the file list's display filter.
int dir_find(ScreenOrigin origin);
