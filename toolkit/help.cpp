/*
 * Shows a help page as a form of plain labels, with a choice item under them that carries the
 * closing line. The form's own result is passed straight back to the caller.
 */
#include "toolkit/help.h"

#include <array>

#include "toolkit/forms.h"

namespace {

constexpr int kHelpColumn = 1;
constexpr int kHelpRow = 2;
constexpr int kHelpWidth = 81;

constexpr const char* kClosingLine = " リターンを押すとオンラインヘルプが終了します                       ";
constexpr std::array<const char*, 1> kNoOptions = {""};

}  // namespace

int help_show(std::span<const char* const, kHelpLines> lines, const char* closing) {
  std::array<FormItem, kHelpLines + 1> items;
  std::array<FormItem*, kHelpLines + 1> pointers{};
  for (int i = 0; i < kHelpLines; ++i)
    items[static_cast<size_t>(i)] = FormItem::make_label(lines[static_cast<size_t>(i)]);
  // The page waits in its last line: a choice with a single empty option.
  int chosen = 0;
  items[kHelpLines] = FormItem::make_choice(closing ? closing : kClosingLine, kNoOptions, 0, &chosen);
  // The form gets only pointers, so both arrays must stay in place until form_run returns.
  for (size_t i = 0; i < items.size(); ++i) pointers[i] = &items[i];
  return form_run(Form{.column = kHelpColumn, .row = kHelpRow, .width = kHelpWidth, .items = pointers});
}
