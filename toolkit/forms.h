// Dialogs: a framed block of lines, one item per line - a fixed label, a
// choice among options shown side by side, or a text field edited with the
// line editor.  The form saves the whole text screen and puts it back.
#pragma once

#include <cstdint>
#include <span>

#include "toolkit/line_edit.h"

inline constexpr uint8_t kItemLabel = 1;
inline constexpr uint8_t kItemChoice = 2;
inline constexpr uint8_t kItemText = 3;

// Modes of a drawn choice: the chosen option reverse while it is being
// changed, underlined otherwise.
inline constexpr uint16_t kChoiceActive = 4;
inline constexpr uint16_t kChoiceInactive = 8;

struct FormItem {
  uint8_t kind = kItemLabel;
  const char* label = "";
  // Choice.
  std::span<const char* const> options{};
  int initial_index = 0;   // copied into *current each time the form is drawn
  int* current = nullptr;  // the chosen index
  // Text.
  std::span<char> buffer{};  // the result text; the caller fills it with initial
  const char* initial = "";  // shown when the form is drawn
  int field_width = 0;       // in bytes
  LineValidator validator = nullptr;
  const char* shown = nullptr;  // what the field shows now

  static FormItem make_label(const char* text) { return FormItem{.kind = kItemLabel, .label = text}; }
  static FormItem make_choice(const char* label, std::span<const char* const> options, int initial_index,
                              int* current) {
    return FormItem{
        .kind = kItemChoice, .label = label, .options = options, .initial_index = initial_index, .current = current};
  }
  static FormItem make_text(const char* label, std::span<char> buffer, const char* initial, int field_width,
                            LineValidator validator) {
    return FormItem{.kind = kItemText,
                    .label = label,
                    .buffer = buffer,
                    .initial = initial,
                    .field_width = field_width,
                    .validator = validator};
  }
};

struct Form {
  int column = 0;  // of the item texts
  int row = 0;     // of the first item
  int width = 0;   // of the cleared area and of the frame
  std::span<FormItem* const> items{};
};

// Runs the form: 1 when ended with RET, 0 with ESC.  A form with an item of
// unknown kind, or with no choice or text item to stop at, answers 0 without
// reading a key.  Choice and text variables are changed in place as the user
// works; callers keep them only when the answer is 1.
int form_run(const Form& form);

// The steps of form_run, for screens that lay out items themselves.
void form_draw_choice(const FormItem& item, int column, int row, uint16_t mode);
uint16_t form_change_choice(FormItem& item, int column, int row);
void form_draw_text(FormItem& item, int column, int row);
uint16_t form_edit_text(FormItem& item, int column, int row);
