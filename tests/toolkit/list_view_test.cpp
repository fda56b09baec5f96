#include "toolkit/list_view.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr ListRules kStrict{};
constexpr ListRules kLenient{.overshoot_scrolls = true, .roll_to_blank_row = true};

struct MoveCase {
  const char* what;
  ListGrid grid;
  ListRules rules;
  int top, cursor;
  std::vector<ListMove> moves;
  int want_top, want_cursor;
  ListRedraw want_last;
};

using M = ListMove;
using R = ListRedraw;

// Grids: 4 x 3 over 20 entries (last row 16..19), 2 x 13 over 26 (exactly a
// page), 1 x 5 over 1.
const MoveCase kCases[] = {
    {"forward inside the page", {4, 3, 20}, kStrict, 0, 0, {M::kForward}, 0, 1, R::kCursor},
    {"forward off the bottom scrolls a row", {4, 3, 20}, kStrict, 0, 11, {M::kForward}, 4, 12, R::kPage},
    {"row forward off the bottom", {4, 3, 20}, kStrict, 0, 9, {M::kRowForward}, 4, 13, R::kPage},
    {"forward at the last entry stays", {4, 3, 20}, kStrict, 8, 19, {M::kForward}, 8, 19, R::kNothing},
    {"row forward past the end stays", {4, 3, 20}, kStrict, 8, 17, {M::kRowForward}, 8, 17, R::kNothing},
    {"back at the first entry stays", {4, 3, 20}, kStrict, 0, 0, {M::kBack, M::kRowBack}, 0, 0, R::kNothing},
    {"row back before the first entry stays", {4, 3, 20}, kStrict, 0, 3, {M::kRowBack}, 0, 3, R::kNothing},
    {"back off the top scrolls a row", {4, 3, 20}, kStrict, 4, 4, {M::kBack}, 0, 3, R::kPage},
    {"row back off the top", {4, 3, 20}, kStrict, 8, 9, {M::kRowBack}, 4, 5, R::kPage},
    {"roll up moves view and cursor", {4, 3, 20}, kStrict, 0, 1, {M::kRollUp}, 4, 5, R::kPage},
    {"roll up stops with the last entry on the page",
     {4, 3, 20},
     kStrict,
     0,
     1,
     {M::kRollUp, M::kRollUp, M::kRollUp},
     8,
     9,
     R::kNothing},
    {"roll up keeps a cursor that would pass the end", {4, 3, 20}, kStrict, 4, 17, {M::kRollUp}, 8, 17, R::kPage},
    {"roll down moves view and cursor", {4, 3, 20}, kStrict, 8, 13, {M::kRollDown}, 4, 9, R::kPage},
    {"roll down at the top", {4, 3, 20}, kStrict, 0, 2, {M::kRollDown}, 0, 2, R::kNothing},
    {"first", {4, 3, 20}, kStrict, 8, 13, {M::kFirst}, 0, 0, R::kPage},
    {"first from the first page", {4, 3, 20}, kStrict, 0, 6, {M::kFirst}, 0, 0, R::kCursor},
    {"one entry: nothing moves",
     {1, 5, 1},
     kStrict,
     0,
     0,
     {M::kForward, M::kRowForward, M::kBack, M::kRowBack, M::kRollUp, M::kRollDown},
     0,
     0,
     R::kNothing},
    // A full page: the strict list has no row to roll to, the lenient one
    // rolls to a blank row.
    {"strict roll up on an exact page", {2, 13, 26}, kStrict, 0, 0, {M::kRollUp}, 0, 0, R::kNothing},
    {"lenient roll up on an exact page", {2, 13, 26}, kLenient, 0, 0, {M::kRollUp}, 2, 2, R::kPage},
    {"lenient roll up stops once the page passes the end",
     {4, 3, 20},
     kLenient,
     0,
     0,
     {M::kRollUp, M::kRollUp, M::kRollUp, M::kRollUp},
     12,
     12,
     R::kNothing},
    // Past the end the strict cursor and view stay; the lenient view keeps
    // the row it scrolled on the way.
    {"strict row forward past the end on an exact page",
     {2, 13, 26},
     kStrict,
     0,
     24,
     {M::kRowForward},
     0,
     24,
     R::kNothing},
    {"lenient row forward past the end keeps the scroll",
     {2, 13, 26},
     kLenient,
     0,
     24,
     {M::kRowForward},
     2,
     24,
     R::kPage},
    {"lenient forward inside the list", {4, 3, 20}, kLenient, 0, 10, {M::kRowForward}, 4, 14, R::kPage},
    {"lenient one entry: the cursor stays", {1, 5, 1}, kLenient, 0, 0, {M::kRowForward, M::kBack}, 0, 0, R::kNothing},
};

TEST(ListViewTest, TableOfMoves) {
  for (const MoveCase& c : kCases) {
    int top = c.top, cursor = c.cursor;
    ListView view(c.grid, top, cursor, c.rules);
    ListRedraw last = ListRedraw::kNothing;
    for (ListMove m : c.moves) last = view.move(m);
    EXPECT_EQ(top, c.want_top) << c.what;
    EXPECT_EQ(cursor, c.want_cursor) << c.what;
    EXPECT_EQ(last, c.want_last) << c.what;
  }
}

TEST(ListViewTest, FitKeepsTheCursorOnAnEntryAndInViewByRows) {
  struct Case {
    int count, top, cursor, want_top, want_cursor;
  } cases[] = {
      {20, 8, 19, 8, 19},  // already fits
      {10, 8, 19, 8, 9},   // the list shrank: cursor on the last entry
      {3, 8, 19, 0, 2},    // and the top back to the cursor's row
      {20, 2, 5, 0, 5},    // a top inside a row goes to the row's start
      {20, 0, 17, 8, 17},  // a cursor below the page: the view follows by rows
      {0, 8, 5, 0, 0},     // empty
  };
  for (const Case& c : cases) {
    int top = c.top, cursor = c.cursor;
    ListView({4, 3, c.count}, top, cursor).fit();
    EXPECT_EQ(top, c.want_top) << c.count << " " << c.top << " " << c.cursor;
    EXPECT_EQ(cursor, c.want_cursor) << c.count << " " << c.top << " " << c.cursor;
  }
}

TEST(ListViewTest, PlaceCursorStartsTheViewAtTheRowOnlyWhenOutOfView) {
  int top = 4, cursor = 4;
  ListView view({4, 3, 20}, top, cursor);
  EXPECT_EQ(view.place_cursor(14), ListRedraw::kCursor);
  EXPECT_EQ(top, 4);
  EXPECT_EQ(view.place_cursor(18), ListRedraw::kPage);
  EXPECT_EQ(top, 16);
  EXPECT_EQ(cursor, 18);
  EXPECT_EQ(view.cell_of(18), 2);
  EXPECT_EQ(view.cell_of(15), -1);
  EXPECT_EQ(view.cell_of(28), -1);
}

TEST(ListViewTest, KeysAndTheirMoves) {
  EXPECT_EQ(list_move_of(key::kRight, false), ListMove::kForward);
  EXPECT_EQ(list_move_of(key::kBs, false), ListMove::kBack);
  EXPECT_EQ(list_move_of(key::kUp, false), ListMove::kRowBack);
  EXPECT_EQ(list_move_of(key::kRollDown, false), ListMove::kRollDown);
  EXPECT_EQ(list_move_of(key::kCtrlX, false), std::nullopt);
  EXPECT_EQ(list_move_of(key::kCtrlX, true), ListMove::kRowForward);
  EXPECT_EQ(list_move_of(key::kCtrlW, true), ListMove::kRollDown);
  EXPECT_EQ(list_move_of(key::kSpace, true), std::nullopt);
  EXPECT_EQ(list_move_of(key::kHome, true), std::nullopt);
  // HOME (the HOME/CLR key) goes to the first entry where a list asks for it.
  EXPECT_EQ(list_move_of(key::kClr, true, true), ListMove::kFirst);
  EXPECT_EQ(list_move_of(key::kClr, false), std::nullopt);
}

}  // namespace
