// The list view: cursor and scrolling over a grid of entries shown a page at
// a time.  Entries fill each row from left to right; the view starts at its
// top entry, the first of a row.  The view offers the moves of the arrow keys,
// ROLL UP and ROLL DOWN and the return to the first entry, keeps the cursor on
// an entry and in view, and tells what a move made stale.  The screens keep
// top and cursor in their own state and draw the entries themselves.
#pragma once

#include <optional>

#include "toolkit/keyboard.h"

// Where a list's moves stop at its end.
struct ListRules {
  // A forward move that would pass the last entry leaves the cursor where it
  // was but keeps the rows it scrolled on the way.
  bool overshoot_scrolls = false;
  // ROLL UP goes on while the page reaches the last entry (it may end with a
  // blank row); otherwise it stops once the last entry is on the page.
  bool roll_to_blank_row = false;
};

enum class ListMove {
  kForward,     // one entry on
  kBack,        // one entry back
  kRowForward,  // one row down
  kRowBack,     // one row up
  kRollUp,      // the view one row on, the cursor with it
  kRollDown,    // the view one row back, the cursor with it
  kFirst,       // cursor and top on the first entry
};

// What a move leaves to draw again.
enum class ListRedraw {
  kNothing,
  kCursor,  // the old and the new cursor cell
  kPage,    // the view moved: every cell
};

struct ListGrid {
  int columns = 1;
  int rows = 1;
  int count = 0;  // entries
};

class ListView {
 public:
  ListView(ListGrid grid, int& top, int& cursor, ListRules rules = {});

  ListRedraw move(ListMove m);
  // The cursor back on an entry and the view on it after the count, the
  // cursor or the top was changed from outside: the view moves by rows.
  ListRedraw fit();
  // The cursor on entry index; when that is out of view the view starts at
  // its row.
  ListRedraw place_cursor(int index);

  int top() const { return top_; }
  int cursor() const { return cursor_; }
  int columns() const { return grid_.columns; }
  int page() const { return grid_.columns * grid_.rows; }
  // The cell (0 .. page - 1, row by row) that shows entry index, -1 when it
  // is not in view.
  int cell_of(int index) const;

 private:
  void forward(int steps);
  void back(int steps);
  void roll_up();
  void roll_down();

  ListGrid grid_;
  int& top_;
  int& cursor_;
  ListRules rules_;
};

// The move of a cursor key: → ← ↑ ↓, BS, ROLL UP and ROLL DOWN, with
// wordstar also CTRL+D, S, X, E, Z and W, and with home_to_first the
// HOME/CLR key to the first entry.
std::optional<ListMove> list_move_of(KeyCode k, bool wordstar, bool home_to_first = false);
