// The single-line Shift-JIS editor behind every prompt, and the framed
// prompt box built on it.  Text arrives through DOS console input, so the
// cursor keys come as the control codes of the toolkit's function-key
// strings, function keys are swallowed and kanji arrive as one two-byte key.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// Called with the typed text on RET (and on up/down inside a form); answers
// nonzero to accept.  It may rewrite the text in place (upper-casing it, for
// instance) within the buffer it was given.
using LineValidator = int (*)(char* text);

inline constexpr int kEditCells = 81;
inline constexpr int kEditWidthMax = 79;
inline constexpr int kEditOverwrite = 1;
inline constexpr int kEditInsert = 2;
inline constexpr int kEditInForm = 2;
inline constexpr int kEditOutsideForm = 1;

// 80 half-width "･" (byte A5h) and a NUL.
constexpr std::array<char, 81> make_dot_string() {
  std::array<char, 81> d{};
  for (int i = 0; i < 80; ++i) d[static_cast<size_t>(i)] = static_cast<char>(0xA5);
  return d;
}

// The editor's state: one per program; the editor is not re-entrant.
struct EditLine {
  // One cell per character: a byte (< 0x100) or (lead << 8) | trail; 0 ends.
  std::array<uint16_t, kEditCells> cells{};
  // The initial text as loaded at the start, brought back by CTRL+R.
  std::array<uint16_t, kEditCells> initial_cells{};
  int cursor = 0;
  int column = 0;
  int row = 0;
  int width = 0;
  int mode = kEditInsert;          // kept from one edit to the next
  int in_form = kEditOutsideForm;  // kEditInForm while a form runs
  std::array<char, 81> dots = make_dot_string();
};

EditLine& edit_line();

// Edits text in a field of width bytes at (column, row).  out receives the
// accepted text and is written only when the text is accepted; the field is
// never wider than out can hold with its NUL.  initial (may be out itself)
// is read up to its NUL or width bytes, whichever comes first.  A null
// validator accepts everything.  Answers 0x1C0D (RET), 0x001B (ESC) or,
// inside a form, 0x3A00 / 0x3D00 (accepted with up / down).
uint16_t line_edit(int column, int row, int width, std::span<char> out, const char* initial, LineValidator validator);

// A framed box at (column, row) with the prompt on its first line and the
// field below it.  Answers 0 after ESC, else 1.  The blanked box area is
// left for the caller to redraw.
int input_box(int column, int row, int width, std::span<char> out, const char* initial, const char* prompt,
              LineValidator validator);

// Byte length of the longest run of whole characters of s that ends at its
// NUL or fits in max_bytes, whichever comes first (lead bytes by the text
// routines' table).  Forms and the editor use it to keep text in its field.
int sjis_fit(const char* s, int max_bytes);
