/*
 * Edits one line of Shift-JIS text held as an array of cells, one per character, while field width
 * and screen columns are counted in bytes. Keys change the cells and the line is redrawn from
 * them. An accepting key turns the cells into bytes for the validator, loads back whatever it
 * left, and copies the text out only if it agreed. The state sits in one static EditLine, so the
 * insert mode outlives a call and in_form must be set before one.
 */
#include "toolkit/line_edit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "toolkit/fep.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/strutil.h"

namespace {

// Control codes of the toolkit's function-key strings as DOS console input
// delivers them.
constexpr uint16_t kCtlRight = 0x04;
constexpr uint16_t kCtlUp = 0x05;
constexpr uint16_t kCtlDel = 0x07;
constexpr uint16_t kCtlBs = 0x08;
constexpr uint16_t kCtlTab = 0x09;
constexpr uint16_t kCtlRet = 0x0D;
constexpr uint16_t kCtlIns = 0x0F;
constexpr uint16_t kCtlRollDown = 0x12;  // also CTRL+R
constexpr uint16_t kCtlLeft = 0x13;
constexpr uint16_t kCtlDown = 0x18;
constexpr uint16_t kCtlHome = 0x19;  // also CTRL+Y
constexpr uint16_t kCtlEsc = 0x1B;

using Cells = std::array<uint16_t, kEditCells>;

int cell_bytes(uint16_t c) { return c > 0xFF ? 2 : 1; }

int text_cells(const Cells& cells) {
  int n = 0;
  while (n < kEditCells && cells[static_cast<size_t>(n)] != 0) ++n;
  return n;
}

// Display width (= byte length) of the first n cells.
int width_of(const Cells& cells, int n) {
  int w = 0;
  for (int i = 0; i < n && cells[static_cast<size_t>(i)] != 0; ++i) w += cell_bytes(cells[static_cast<size_t>(i)]);
  return w;
}

int byte_length(const Cells& cells) { return width_of(cells, kEditCells); }

// Loads whole characters of text, at most width bytes of them.
void load_cells(Cells& cells, const char* text, int width) {
  // Zeroing every cell first is what ends the text, since the loop below writes no terminator.
  cells.fill(0);
  if (!text) return;
  int n = 0;
  int bytes = 0;
  int fit = sjis_fit(text, width);
  // fit covers whole characters only, so a lead byte has its trail byte within the text. The bound
  // on n keeps the last cell 0.
  while (bytes < fit && n < kEditCells - 1) {
    auto b = static_cast<uint8_t>(text[bytes]);
    if (sjis_lead(b)) {
      cells[static_cast<size_t>(n++)] = static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(text[bytes + 1]));
      bytes += 2;
    } else {
      cells[static_cast<size_t>(n++)] = b;
      bytes += 1;
    }
  }
}

// The cells as NUL-ended Shift-JIS; dst holds 2 * kEditCells + 1 bytes.
void store_cells(const Cells& cells, char* dst) {
  int j = 0;
  for (int i = 0; i < kEditCells && cells[static_cast<size_t>(i)] != 0; ++i) {
    uint16_t c = cells[static_cast<size_t>(i)];
    if (c > 0xFF) dst[j++] = static_cast<char>(c >> 8);
    dst[j++] = static_cast<char>(c & 0xFF);
  }
  dst[j] = '\0';
}

void delete_at(Cells& cells, int at) {
  if (at >= kEditCells || cells[static_cast<size_t>(at)] == 0) return;
  std::copy(cells.begin() + at + 1, cells.end(), cells.begin() + at);
  cells.back() = 0;
}

// The last cell falls off the end, so the caller must check that the cell before it is still 0.
void insert_at(Cells& cells, int at, uint16_t c) {
  std::copy_backward(cells.begin() + at, cells.end() - 1, cells.end());
  cells[static_cast<size_t>(at)] = c;
}

void redraw(EditLine& e) {
  std::array<char, 2 * kEditCells + 1> text{};
  store_cells(e.cells, text.data());
  int len = byte_length(e.cells);
  scr_set_attr(attr::kWhite);
  scr_locate(e.column, e.row);
  scr_puts(text.data());
  scr_set_attr(attr::kCyan);
  scr_locate(e.column + len, e.row);
  // Printing the dots from offset len fills exactly the rest of the field: with width 10 and 4
  // bytes of text, six dots and the closing blank follow. That also wipes what a longer text left
  // behind.
  scr_puts(&e.dots[static_cast<size_t>(len)]);
}

}  // namespace

EditLine& edit_line() {
  static EditLine line;
  return line;
}

int sjis_fit(const char* s, int max_bytes) {
  int n = 0;
  while (n < max_bytes && s[n] != '\0') {
    if (sjis_lead(static_cast<uint8_t>(s[n]))) {
      // A character is never split: two kanji with max_bytes 3 give 2. A lead byte right before
      // the NUL is left out too.
      if (n + 2 > max_bytes || s[n + 1] == '\0') break;
      n += 2;
    } else {
      n += 1;
    }
  }
  return n;
}

uint16_t line_edit(int column, int row, int width, std::span<char> out, const char* initial, LineValidator validator) {
  EditLine& e = edit_line();
  // The field never holds more than out can take with its NUL.
  int limit = out.empty() ? 0 : static_cast<int>(std::min<size_t>(out.size() - 1, kEditWidthMax));
  width = std::clamp(width, 0, limit);
  e.column = column;
  e.row = row;
  e.width = width;
  e.cursor = 0;
  // Cuts the dot string to this field: a blank just past it, where the cursor stands when the
  // field is full, then the NUL. As width is at most 79, the NUL lands at index 80 at the
  // furthest.
  e.dots[static_cast<size_t>(width)] = ' ';
  e.dots[static_cast<size_t>(width + 1)] = '\0';
  // A private copy of the initial text: out may be the same buffer and is
  // rewritten by a rejected accept.
  load_cells(e.initial_cells, initial, width);
  e.cells = e.initial_cells;
  fep_init();
  redraw(e);

  // The validator works on a copy of the caller's capacity; out is written
  // only once the text is accepted.
  std::vector<char> scratch(std::max<size_t>(out.size(), 2 * kEditCells + 1));
  uint16_t result = 0;
  while (result == 0) {
    scr_locate(e.column + width_of(e.cells, e.cursor), e.row);
    scr_cursor(e.mode == kEditOverwrite ? 1 : 0, 1);
    uint16_t k = con_getkey();
    // For a kanji the low byte is its trail byte, which Shift-JIS keeps at 0x40 or above, so kanji
    // pass this test and control codes go on to the switch.
    if ((k & 0xFF) >= 0x20) {
      int size = cell_bytes(k);
      int before = width_of(e.cells, e.cursor);
      // A character that does not fit is refused with a beep.
      if (e.mode == kEditOverwrite) {
        if (before == width - 1 && size == 2) {
          snd_beep();
          continue;
        }
        uint16_t under = e.cells[static_cast<size_t>(e.cursor)];
        // In a full field a kanji typed over a one-byte character needs two bytes, so the next
        // character goes as well: with width 4, "abcd" and the cursor on b, both b and c are
        // removed, and the kanji fits between a and d.
        if (size == 2 && under != 0 && under <= 0xFF && byte_length(e.cells) == width) delete_at(e.cells, e.cursor);
        delete_at(e.cells, e.cursor);
      }
      if (byte_length(e.cells) + size <= width && text_cells(e.cells) < kEditCells - 1) {
        insert_at(e.cells, e.cursor, k);
        ++e.cursor;
      } else {
        snd_beep();
      }
      redraw(e);
      continue;
    }
    // An accepting key only proposes a result, which the validator can still turn down. ESC sets
    // result itself, so it skips the validator and leaves out untouched.
    uint16_t accept = 0;
    switch (k) {
      case kCtlRight:
        if (e.cells[static_cast<size_t>(e.cursor)] != 0) ++e.cursor;
        break;
      case kCtlLeft:
        if (e.cursor > 0) --e.cursor;
        break;
      case kCtlUp:
        // Outside a form, up and down are ignored.
        if (e.in_form == kEditInForm) accept = key::kUp;
        break;
      case kCtlDown:
        if (e.in_form == kEditInForm) accept = key::kDown;
        break;
      case kCtlDel:
        delete_at(e.cells, e.cursor);
        redraw(e);
        break;
      case kCtlBs:
        if (e.cursor > 0) --e.cursor;
        delete_at(e.cells, e.cursor);
        redraw(e);
        break;
      case kCtlTab: e.cursor = text_cells(e.cells); break;
      case kCtlRet: accept = key::kRet; break;
      case kCtlIns: e.mode = e.mode == kEditInsert ? kEditOverwrite : kEditInsert; break;
      case kCtlRollDown:
        e.cells = e.initial_cells;
        e.cursor = 0;
        redraw(e);
        break;
      case kCtlHome:
        e.cells.fill(0);
        e.cursor = 0;
        redraw(e);
        break;
      case kCtlEsc: result = key::kEsc; break;
      default: break;
    }
    if (accept == 0) continue;
    store_cells(e.cells, scratch.data());
    bool ok = validator == nullptr || validator(scratch.data()) != 0;
    // Ends the buffer even if the validator filled it to the last byte; the reload below depends
    // on a NUL.
    scratch.back() = '\0';
    load_cells(e.cells, scratch.data(), width);
    // The validator may have shortened the text, and the cursor must not stand beyond its end.
    // After a refusal, editing goes on with the rewritten text.
    e.cursor = std::min(e.cursor, text_cells(e.cells));
    redraw(e);
    if (ok) {
      result = accept;
      // Leaves before out.size() - 1 could wrap around for an empty span.
      if (out.empty()) break;
      auto n = static_cast<size_t>(sjis_fit(scratch.data(), static_cast<int>(out.size() - 1)));
      std::copy_n(scratch.data(), n, out.data());
      out[n] = '\0';
    }
  }

  fep_off();
  // Puts back the dots that were cut at the start, as the next call may use a wider field. Index
  // 80 is left alone because it holds the string's own NUL.
  e.dots[static_cast<size_t>(width)] = static_cast<char>(0xA5);
  if (width + 1 < 80) e.dots[static_cast<size_t>(width + 1)] = static_cast<char>(0xA5);
  scr_cursor(0, 0);
  return result;
}

int input_box(int column, int row, int width, std::span<char> out, const char* initial, const char* prompt,
              LineValidator validator) {
  int prompt_bytes = prompt ? static_cast<int>(std::strlen(prompt)) : 0;
  // The box fits the wider of field and prompt: a 12-byte field under a 20-byte prompt gives a box
  // of 20.
  int box = std::max(width, prompt_bytes);
  frame_draw(column + 1, row + 1, box + 3, 2, 0xFF);
  scr_set_attr(attr::kCyan);
  for (int r = 0; r < 4; ++r) {
    scr_locate(column, row + r);
    scr_blanks(std::min(box + 3, 94));
  }
  if (prompt) {
    scr_locate(column + 1, row + 1);
    scr_puts(prompt);
  }
  uint16_t k = line_edit(column + 1, row + 2, width, out, initial, validator);
  frame_draw(column + 1, row + 1, box + 3, 2, 0);
  // Accepting with up or down inside a form also counts as 1.
  return k == key::kEsc ? 0 : 1;
}
