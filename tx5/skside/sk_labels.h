// The label edits the SK list does itself on the index cylinder image:
// delete, rename, attributes, volume name, data type, the labels in display
// order and the printed list.  Each change writes cylinder 0 back whole; a
// change whose write does not land is taken back out of the image, so that
// the floppy, the image and the list always agree.
#pragma once

#include <string_view>

#include "skfloppy/volume.h"

// 0 when the user cancelled, else 1.
int SkDeleteFiles();
// 1 when the label of name is removed and written to drive, else 0.
int SkDeleteLabel(char drive, std::string_view display_name);
// 1 when the new name is written.
int SkRenameFile(int entry);
// 1 when changed.
int SkEditAttributes(int entry);
int SkChangeVolumeName();
int SkChangeDataType();
int SkWriteDisplayOrder();
// 0 when cancelled, else 1.
int SkPrintList();
// Slot 0..70 of the file, -1 when no "HD" slot holds it.
int SkFindLabel(std::string_view display_name);
int SkFindLabel(const skfloppy::SkName& name);
// True once after a label operation found that another program had changed
// the floppy since the list was read: nothing was written over that change,
// the shared image now holds the floppy's cylinder 0, and the list is to be
// built from it again.
bool sk_take_floppy_changed();
