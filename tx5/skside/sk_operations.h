// The SK list operations that run other programs of the suite (view, edit,
// new file, conversion, copy, move, character count, undelete).  Each
// answers 1 when it ran and 0 when it stopped early; the list re-reads and
// redraws afterwards as the key table of the list says.
#pragma once

int SkViewFile(int entry);
int SkEditFile(int entry);
int SkNewFile();
int SkConvertToDos();
int SkCopyFiles();
int SkMoveFiles();
int SkCountCharacters();
int SkUndelete();
