/*
 * Shows how far a count has come towards a total as a bar on one text row. Drawing the empty bar
 * comes first and resets the count; each later update adds only the cell of the new count and
 * rewrites the percentage behind the bar.
 */
#include "toolkit/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pc98/core/bios.h"
#include "toolkit/screen.h"

namespace {
constexpr char kEmptyCell[] = "\xA5";  // "･"
}

int ProgressBar::cells_column() const { return column_ + static_cast<int>(std::strlen(label_)); }

int ProgressBar::cell_of(int32_t count) const {
  if (total_ <= 0) return 0;
  // The product is formed in 64 bits because count * 40 can exceed 32. With a total of 80, a count
  // of 20 fills cell 10, and 80 gives 40, which is clamped to 39.
  const int64_t cell = int64_t{count} * kCells / total_;
  return static_cast<int>(std::clamp<int64_t>(cell, 0, kCells - 1));
}

int ProgressBar::percent_of(int32_t count) const {
  if (total_ <= 0) return 0;
  return static_cast<int>(int64_t{count} * 100 / total_);
}

void ProgressBar::draw() {
  current_ = 0;
  scr_set_attr(attr::kCyan);
  scr_locate(column_, row_);
  scr_puts(label_);
  const int x = cells_column();
  for (int i = 0; i < kCells; ++i) {
    scr_locate(x + i, row_);
    scr_puts(kEmptyCell);
  }
}

void ProgressBar::set(int32_t current) {
  current_ = current;
  redraw();
}

void ProgressBar::redraw() {
  const int x = cells_column();
  scr_set_attr(attr::kWhiteReverse);
  // The filled cell is a blank in reverse video written over its dot.
  scr_locate(x + cell_of(current_), row_);
  scr_blanks(1);
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3d%%", percent_of(current_));
  scr_set_attr(attr::kCyan);
  scr_locate(x + kCells, row_);
  scr_puts(percent);
  pc98::display_flush();
}

void ProgressBar::erase() {
  scr_set_attr(attr::kCyan);
  scr_locate(column_, row_);
  scr_blanks(80);
}
