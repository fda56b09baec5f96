/*
 * Edits a slice of a fixed-width text record in place, under a template that fixes which positions
 * may change and how. field_edit copies the slice into the caller's field buffer and works on that
 * copy until RET or ESC, so the record changes only on acceptance. The template is classified
 * character by character into slots, and the cursor steps from one editable slot to the next. A
 * validator, when given, decides whether RET ends the edit. The screen area is blanked at the
 * start and its frame erased at the end, but what lay beneath is not restored.
 */
#include "tx5/shell/field_edit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace {

constexpr int kFrameWidth = 77;
constexpr int kFrameRows = 3;
constexpr char kFlagOff = static_cast<char>(0xA5);  // "･"

enum class Slot { kFixed, kDigit, kFlag };

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Case does not matter for flag letters, and whatever is neither "0" nor a flag letter is fixed.
// "00) KSSF" reads as two digits, two fixed positions and four flags.
Slot slot_of(char t) {
  if (t == '0') return Slot::kDigit;
  if (std::string_view("RASHKF").find(upper(t)) != std::string_view::npos) return Slot::kFlag;
  return Slot::kFixed;
}

// The editor's working state for one call.
struct FieldEditor {
  const char* tmpl;
  int length;
  int pos = 0;

  bool editable(int i) const { return slot_of(tmpl[i]) != Slot::kFixed; }
  // Falls back to position 0 when nothing is editable; that slot is fixed, so typing there has no
  // effect.
  int first() const {
    for (int i = 0; i < length; ++i)
      if (editable(i)) return i;
    return 0;
  }
  // Answers the starting position when no editable slot follows, which keeps the cursor on the
  // last one; previous does the same at the front.
  int next(int from) const {
    for (int i = from + 1; i < length; ++i)
      if (editable(i)) return i;
    return from;
  }
  int previous(int from) const {
    for (int i = from - 1; i >= 0; --i)
      if (editable(i)) return i;
    return from;
  }
};

// Writes the text up to its NUL or the end of its buffer, whichever is first.
void put_bounded(int column, int row, uint16_t attribute, std::span<const char> text) {
  std::array<char, 256> line{};
  size_t n = 0;
  while (n < text.size() && n < line.size() - 1 && text[n] != '\0') {
    line[n] = text[n];
    ++n;
  }
  scr_set_attr(attribute);
  scr_locate(column, row);
  scr_puts(line.data());
}

}  // namespace

int field_edit(int column, int row, std::span<char> record, std::span<char> field, const char* header, const char* tmpl,
               FieldValidator validator, int offset) {
  if (!tmpl || record.empty() || field.empty() || offset < 0) return 0;
  const size_t entry_bytes = std::find(record.begin(), record.end(), '\0') - record.begin();
  if (static_cast<size_t>(offset) > entry_bytes) return 0;
  // The slice stays inside the entry and the field buffer.
  int length = static_cast<int>(std::min({std::strlen(tmpl), entry_bytes - offset, field.size() - 1}));
  FieldEditor ed{tmpl, length};
  std::copy_n(record.begin() + offset, length, field.begin());
  field[static_cast<size_t>(length)] = '\0';

  frame_draw(column, row, kFrameWidth, kFrameRows, 0xFF);
  scr_set_attr(attr::kWhite);
  for (int r = row - 1; r <= row + kFrameRows; ++r) {
    scr_locate(column - 1, r);
    scr_blanks(kFrameWidth);
  }
  if (header) put_bounded(column, row, attr::kCyan, std::span<const char>(header, std::strlen(header)));
  put_bounded(column, row + 1, offset == kFieldOffsetDos ? attr::kYellow : attr::kGreen, record);
  put_bounded(column, row + 2, attr::kWhite, record);

  ed.pos = ed.first();
  int result = -1;
  while (result < 0) {
    put_bounded(column + offset, row + 2, attr::kWhite, field);
    scr_locate(column + offset + ed.pos, row + 2);
    scr_cursor(0, 1);
    KeyCode k = kbd_get();
    if (k == key::kEsc) {
      std::copy_n(record.begin() + offset, length, field.begin());
      result = 0;
    } else if (k == key::kRet) {
      if (validator == nullptr || validator(field.data()) != 0) {
        std::copy_n(field.begin(), length, record.begin() + offset);
        result = 1;
      }
    } else if (k == key::kLeft) {
      ed.pos = ed.previous(ed.pos);
    } else if (k == key::kRight) {
      ed.pos = ed.next(ed.pos);
    } else if (length > 0) {
      auto c = static_cast<char>(k & 0xFF);
      char& cell = field[static_cast<size_t>(ed.pos)];
      switch (slot_of(tmpl[ed.pos])) {
        case Slot::kDigit:
          if (c >= '0' && c <= '9') {
            cell = c;
            ed.pos = ed.next(ed.pos);
          }
          break;
        case Slot::kFlag:
          if (c == ' ') {
            char letter = upper(tmpl[ed.pos]);
            // A letter in either case counts as on and becomes the dot; whatever else stands there
            // turns into the template's letter.
            cell = upper(cell) == letter ? kFlagOff : letter;
            ed.pos = ed.next(ed.pos);
          }
          break;
        case Slot::kFixed: break;
      }
    }
  }
  frame_draw(column, row, kFrameWidth, kFrameRows, 0);
  scr_cursor(0, 0);
  return result;
}
