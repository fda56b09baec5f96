// TXTBL: the code table file shown as three grids (JIS to SK, SK to JIS,
// SK external characters to JIS), edited by typing digits into the cells,
// with the copy of a correspondence into the opposite table, jumps, paging,
// and loading and saving table files.  Edits stay in memory until a save.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "codetable/code_table.h"

enum TblScreenId : int { kTblJisToSk = 0, kTblSkToJis = 1, kTblGaiji = 2 };

// The page, cursor and step of one screen, kept while another is shown.
struct TblView {
  int page = 0;  // first code of the page (gaiji: first number)
  int x = 0, y = 0;
  int digit = 0;  // 0..3 inside the cell
  int step = 1;   // 1 or 4
};

inline constexpr size_t kTblPathSize = 160;

struct TblState {
  std::array<uint8_t, kCodeTableSize> table{};
  std::array<char, kTblPathSize> path{};  // default of load and save
  std::array<char, kCodeTableNameSize + 1> name{};
  std::array<TblView, 3> views{};
  int screen = kTblJisToSk;
  int other = kTblSkToJis;  // the screen f･10 switches to
  bool gaiji_input = false;
  int framed_rows = 0;  // height of the grid frame drawn last
};

TblState& tbl_state();
// Back to the start-up state: empty table, every screen on its first page.
void tbl_reset();

// The 16-bit entry at a file offset, high byte first.
uint16_t tbl_entry(size_t offset);
void tbl_set_entry(size_t offset, uint16_t value);

// Load: reads and checks the whole file before the table changes; 1 on
// success (the table name is taken from it), 0 leaving the table as it was.
int tbl_load_file(const char* path);
// The table TX.ENV names, else the installed sample of that name, as a
// starting point (load_configured_table); 1 when one was loaded.
int tbl_load_configured(const char* dir, std::string_view name);
// Save: the table name from the path, the file written beside and renamed
// over the old one; 1 on success, 0 when nothing was replaced.
int tbl_save_file(const char* path);
// The 12-byte blank-padded table name of a path's last component.
std::array<char, kCodeTableNameSize> tbl_name_of(const char* path);

// Start-up after con_init: TX.ENV, the table path, a silent first load.
void tbl_start();
void tbl_draw();
// The key loop; answers 0 after the quit confirmation.
int tbl_loop();

[[noreturn]] void txtbl_main();
