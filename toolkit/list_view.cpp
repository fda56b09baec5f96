// The list view's moves.
#include "toolkit/list_view.h"

#include <algorithm>

// top and cursor are references to the caller's variables, which every move writes directly, so
// they must outlive the view.
ListView::ListView(ListGrid grid, int& top, int& cursor, ListRules rules)
    : grid_(grid), top_(top), cursor_(cursor), rules_(rules) {
  // With zero columns the scrolling loops would never advance and fit would divide by zero.
  grid_.columns = std::max(1, grid_.columns);
  grid_.rows = std::max(1, grid_.rows);
}

ListRedraw ListView::move(ListMove m) {
  const int old_top = top_, old_cursor = cursor_;
  switch (m) {
    case ListMove::kForward: forward(1); break;
    case ListMove::kBack: back(1); break;
    case ListMove::kRowForward: forward(grid_.columns); break;
    case ListMove::kRowBack: back(grid_.columns); break;
    case ListMove::kRollUp: roll_up(); break;
    case ListMove::kRollDown: roll_down(); break;
    case ListMove::kFirst: top_ = cursor_ = 0; break;
  }
  if (top_ != old_top) return ListRedraw::kPage;
  return cursor_ != old_cursor ? ListRedraw::kCursor : ListRedraw::kNothing;
}

void ListView::forward(int steps) {
  if (!rules_.overshoot_scrolls) {
    // A move past the end is refused whole, not shortened: with 3 columns, 7 entries and the
    // cursor on 5, a row forward stays on 5 although entry 6 exists.
    if (cursor_ + steps >= grid_.count) return;
    cursor_ += steps;
    while (cursor_ >= top_ + page()) top_ += grid_.columns;
    return;
  }
  // Step by step: the view follows each step, the cursor only a whole move.
  const int old = cursor_;
  for (int i = 0; i < steps; ++i) {
    ++cursor_;
    // Scrolling comes before the end check, so it survives a refused move. With 3 columns, 2 rows,
    // 8 entries, top 0 and cursor 5, a row forward reaches 6, which sets top to 3, then fails at
    // 8: the cursor returns to 5 and top stays 3.
    if (cursor_ >= top_ + page()) top_ += grid_.columns;
    if (cursor_ >= grid_.count) {
      cursor_ = old;
      return;
    }
  }
}

void ListView::back(int steps) {
  if (cursor_ - steps < 0) return;
  cursor_ -= steps;
  while (cursor_ < top_) top_ -= grid_.columns;
}

void ListView::roll_up() {
  const int end = top_ + page();
  // With 10 one-column rows and 10 entries, end is 10: the default rule stops here, while
  // roll_to_blank_row scrolls once more and stops at 11.
  if (rules_.roll_to_blank_row ? end > grid_.count : end >= grid_.count) return;
  top_ += grid_.columns;
  // Where the next row has no entry below the cursor, the cursor stays put.
  if (cursor_ + grid_.columns < grid_.count) cursor_ += grid_.columns;
}

void ListView::roll_down() {
  if (top_ - grid_.columns < 0) return;
  top_ -= grid_.columns;
  cursor_ -= grid_.columns;
}

ListRedraw ListView::fit() {
  const int old_top = top_, old_cursor = cursor_;
  if (grid_.count <= 0) {
    top_ = cursor_ = 0;
  } else {
    const int k = grid_.columns;
    cursor_ = std::clamp(cursor_, 0, grid_.count - 1);
    // top may not pass the start of the cursor's row. With 3 columns, 8 entries, cursor 20 and top
    // 10, the cursor becomes 7 and top 6.
    top_ = std::clamp(top_, 0, cursor_ - cursor_ % k);
    top_ -= top_ % k;
    while (cursor_ >= top_ + page()) top_ += k;
  }
  if (top_ != old_top) return ListRedraw::kPage;
  return cursor_ != old_cursor ? ListRedraw::kCursor : ListRedraw::kNothing;
}

ListRedraw ListView::place_cursor(int index) {
  const int old_top = top_, old_cursor = cursor_;
  cursor_ = index;
  if (cell_of(index) < 0) top_ = index / grid_.columns * grid_.columns;
  // index has not been checked yet; fit clamps it. Its answer is dropped because it would compare
  // only with the values just set here.
  fit();
  if (top_ != old_top) return ListRedraw::kPage;
  return cursor_ != old_cursor ? ListRedraw::kCursor : ListRedraw::kNothing;
}

int ListView::cell_of(int index) const {
  const int cell = index - top_;
  return cell >= 0 && cell < page() ? cell : -1;
}

std::optional<ListMove> list_move_of(KeyCode k, bool wordstar, bool home_to_first) {
  if (home_to_first && k == key::kClr) return ListMove::kFirst;
  switch (k) {
    case key::kRight: return ListMove::kForward;
    case key::kLeft:
    case key::kBs: return ListMove::kBack;
    case key::kDown: return ListMove::kRowForward;
    case key::kUp: return ListMove::kRowBack;
    case key::kRollUp: return ListMove::kRollUp;
    case key::kRollDown: return ListMove::kRollDown;
    default: break;
  }
  // Keys that are no move give nullopt, leaving them to the caller.
  if (!wordstar) return std::nullopt;
  switch (k) {
    case key::kCtrlD: return ListMove::kForward;
    case key::kCtrlS: return ListMove::kBack;
    case key::kCtrlX: return ListMove::kRowForward;
    case key::kCtrlE: return ListMove::kRowBack;
    case key::kCtrlZ: return ListMove::kRollUp;
    case key::kCtrlW: return ListMove::kRollDown;
    default: return std::nullopt;
  }
}
