// The progress bar of the floppy tools: a label, forty "･" cells and a
// percentage on one row.  Each redraw fills the cell of the current count
// and writes the percentage, then shows the screen at once.
#pragma once

#include <cstdint>

class ProgressBar {
 public:
  static constexpr int kCells = 40;

  ProgressBar(int column, int row, const char* label, int32_t total)
      : column_(column), row_(row), label_(label), total_(total) {}

  // The label and the forty empty cells; the count starts at 0.
  void draw();
  void set(int32_t current);
  void step() { set(current_ + 1); }
  void finish() { set(total_); }
  // 80 blanks from the bar's column.
  void erase();

  int32_t current() const { return current_; }
  int32_t total() const { return total_; }
  // The cell filled for a count: count * 40 / total, kept on the last cell
  // when the count reaches the total.
  int cell_of(int32_t count) const;
  int percent_of(int32_t count) const;

 private:
  void redraw();
  int cells_column() const;

  int column_;
  int row_;
  const char* label_;
  int32_t total_;
  int32_t current_ = 0;
};
