/*
 * Runs a framed block of labels, choices and text fields until RET or ESC. form_run saves the
 * screen, draws each item once, then hands the keyboard to the current item's change or edit step,
 * whose returned key moves to another line or ends the form. Choices go straight into *current and
 * typed text into the item's buffer, so ESC does not undo them.
 */
#include "toolkit/forms.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace {

constexpr std::array<char, 81> kDots = make_dot_string();

int text_bytes(const char* s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

// Field width as the line editor will use it: never wider than the buffer.
int field_columns(const FormItem& item) {
  // One byte is kept for the NUL: a 12-byte buffer limits a field_width of 20 to 11, and an empty
  // buffer gives 0.
  int limit = item.buffer.empty() ? 0 : static_cast<int>(item.buffer.size() - 1);
  return std::clamp(item.field_width, 0, std::min(limit, kEditWidthMax));
}

// Two columns separate label and value: an 8-byte label at column 10 puts the value at 20.
int text_x(const FormItem& item, int column) { return column + text_bytes(item.label) + 2; }

void put_text(int column, int row, uint16_t attribute, const char* text) {
  scr_set_attr(attribute);
  scr_locate(column, row);
  scr_puts(text ? text : "");
}

bool editable(const FormItem& item) { return item.kind == kItemChoice || item.kind == kItemText; }

}  // namespace

void form_draw_choice(const FormItem& item, int column, int row, uint16_t mode) {
  put_text(column, row, attr::kCyan, item.label);
  int x = text_x(item, column);
  int chosen = item.current ? *item.current : item.initial_index;
  for (size_t i = 0; i < item.options.size(); ++i) {
    const char* option = item.options[i] ? item.options[i] : "";
    uint16_t a = static_cast<int>(i) == chosen ? static_cast<uint16_t>(attr::kWhite | mode) : attr::kWhite;
    put_text(x, row, a, option);
    int len = text_bytes(option);
    put_text(x + len, row, attr::kWhite, " ");
    // One blank is written after the option and one column skipped: with "AB" at 20, the next
    // option starts at 24.
    x += len + 2;
  }
}

uint16_t form_change_choice(FormItem& item, int column, int row) {
  // Without a current pointer the index lives only in this call.
  int local = item.initial_index;
  int* current = item.current ? item.current : &local;
  const int count = static_cast<int>(item.options.size());
  for (;;) {
    form_draw_choice(item, column, row, kChoiceActive);
    KeyCode k = kbd_get();
    switch (k) {
      case key::kEsc:
      case key::kRet:
      case key::kUp:
      case key::kDown:
      case key::kCtrlE:
      case key::kCtrlX: {
        KeyCode answer = k == key::kCtrlE ? key::kUp : k == key::kCtrlX ? key::kDown : k;
        form_draw_choice(item, column, row, kChoiceInactive);
        return answer;
      }
      case key::kBs:
      case key::kCtrlS:
      case key::kLeft:
        // Wraps at both ends: of 3 options, left from 0 gives 2 and right from 2 gives 0. With no
        // options the index is left alone.
        if (count > 0) *current = *current <= 0 ? count - 1 : *current - 1;
        break;
      case key::kSpace:
      case key::kCtrlD:
      case key::kRight:
        if (count > 0) *current = *current >= count - 1 ? 0 : *current + 1;
        break;
      default: break;
    }
  }
}

void form_draw_text(FormItem& item, int column, int row) {
  put_text(column, row, attr::kCyan, item.label);
  int x = text_x(item, column);
  item.shown = item.initial;
  int width = field_columns(item);
  // Takes the tail of the 80-character string: a width of 12 starts at index 68 and shows 12
  // characters.
  put_text(x, row, attr::kCyan, &kDots[static_cast<size_t>(80 - width)]);
  // Only the whole characters that fit the field are shown: the initial
  // text may be longer, or a fixed field without a NUL.
  std::array<char, 2 * kEditCells + 1> clipped{};
  if (item.shown) std::memcpy(clipped.data(), item.shown, static_cast<size_t>(sjis_fit(item.shown, width)));
  put_text(x, row, attr::kWhite, clipped.data());
}

uint16_t form_edit_text(FormItem& item, int column, int row) {
  uint16_t k = line_edit(text_x(item, column), row, item.field_width, item.buffer, item.shown, item.validator);
  // Coming back to the field then goes on from the typed text, not from initial.
  item.shown = item.buffer.data();
  return k;
}

int form_run(const Form& form) {
  const int count = static_cast<int>(form.items.size());
  edit_line().in_form = kEditInForm;
  scr_save_page();
  static constexpr const char* kBlankLabel = "       ";
  const char* const blank_labels[10] = {kBlankLabel, kBlankLabel, kBlankLabel, kBlankLabel, kBlankLabel,
                                        kBlankLabel, kBlankLabel, kBlankLabel, kBlankLabel, kBlankLabel};
  ui_fkey_line(blank_labels);
  scr_set_attr(attr::kCyan);
  // Clears one row above and one below the items: 3 items from row 5 clear rows 4 to 8.
  for (int i = 0; i <= count + 1; ++i) {
    scr_locate(form.column - 1, form.row - 1 + i);
    scr_blanks(std::clamp(form.width, 0, 94));
  }
  frame_draw(form.column, form.row, form.width, count, 0xFF);

  // Negative means still running. Failures set 0 and fall through instead of returning, so that
  // in_form and the screen are always put back below.
  int result = -1;
  bool any_editable = false;
  for (int i = 0; i < count && result < 0; ++i) {
    FormItem* item = form.items[static_cast<size_t>(i)];
    int r = form.row + i;
    if (!item) {
      result = 0;
      break;
    }
    switch (item->kind) {
      case kItemLabel: put_text(form.column, r, attr::kCyan, item->label); break;
      case kItemChoice:
        // Overwrites what the caller had in *current; an earlier choice survives only through
        // initial_index.
        if (item->current) *item->current = item->initial_index;
        form_draw_choice(*item, form.column, r, kChoiceInactive);
        break;
      case kItemText: form_draw_text(*item, form.column, r); break;
      default: result = 0; break;
    }
    if (editable(*item)) any_editable = true;
  }
  // Nothing to stop at: moving over labels only would never end.
  if (result < 0 && !any_editable) result = 0;

  int n = 0;
  KeyCode last = key::kDown;
  while (result < 0) {
    FormItem& item = *form.items[static_cast<size_t>(n)];
    int r = form.row + n;
    if (item.kind == kItemChoice)
      last = form_change_choice(item, form.column, r);
    else if (item.kind == kItemText)
      last = form_edit_text(item, form.column, r);
    switch (last) {
      case key::kEsc: result = 0; break;
      case key::kRet: result = 1; break;
      case key::kUp:
      case key::kCtrlE: n = n == 0 ? count - 1 : n - 1; break;
      case key::kDown:
      case key::kCtrlX: n = n == count - 1 ? 0 : n + 1; break;
      default: break;
    }
  }

  edit_line().in_form = kEditOutsideForm;
  scr_restore_page();
  frame_draw(form.column, form.row, form.width, count, 0);
  return result;
}
