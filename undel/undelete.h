// TXUNDEL's screen: the deleted files of the SK floppy in a drive, picked,
// named and given labels again by the rules of sktext/undelete.h.
#pragma once

#include "codetable/code_table.h"
#include "sktext/undelete.h"

// The program's screen for the floppy in drive letter: lists the runs, lets
// the user pick and name them (each proposed a name) and writes the labels
// after confirmation.  Answers 0 when it ran (with or without restoring),
// 1 on a failure.
int undelete_screen(char letter, const CodeTable& table);
