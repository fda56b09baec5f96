// The masked field editor: edits a fixed-width slice of a list entry where a
// template decides, position by position, what may be typed - digits on "0",
// SPACE toggling a flag letter (R A S H K F) with "･", nothing elsewhere
// (the cursor skips those positions).  The whole entry is shown above the
// field being edited.
#pragma once

#include <span>

// Called with the edited field on RET; nonzero accepts.  On a refusal it has
// told the user why, and the editor goes on.
using FieldValidator = int (*)(char* field);

// Offset of the editable slice in a DOS file list entry (date, time and
// attributes); the entry is then shown in yellow rather than green.
inline constexpr int kFieldOffsetDos = 23;
inline constexpr int kFieldOffsetSk = 13;
inline constexpr const char* kTemplateDos = "00/00/00 00:00 RASH";
inline constexpr const char* kTemplateSk = "00) KSSF   00/00/00";

// Frame at (column, row), 77 columns by 3 rows: header, entry, entry with
// the field.  field receives the template's length of entry bytes from
// offset on and is edited there; on acceptance it is copied back into the
// entry and the answer is 1.  ESC answers 0 and leaves entry and field as
// they were.
int field_edit(int column, int row, std::span<char> record, std::span<char> field, const char* header, const char* tmpl,
               FieldValidator validator, int offset);
