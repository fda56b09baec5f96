// Text VRAM output, frames in the fourth graphics plane, the buzzer, saved
// screen regions and the screen furniture.
#include "toolkit/screen.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "pc98/core/bios.h"
#include "pc98/core/machine.h"
#include "pc98/text/sjis.h"

namespace {

using pc98::kTextColumns;

struct SavedCells {
  std::array<uint16_t, pc98::kTextCells> code;
  std::array<uint16_t, pc98::kTextCells> attr;
};

// The output state of this program: position, attribute, the row buffer,
// the heap copy and the product string of its edition.
struct ScreenOutput {
  int column = 0;
  int row = 0;
  uint16_t attribute = 0x00C1;
  // There is one row slot only: a second scr_save_row replaces the first, and scr_restore_row
  // writes it to whatever row it is given.
  std::array<uint16_t, kTextColumns> row_code{};
  std::array<uint16_t, kTextColumns> row_attr{};
  // Null while nothing is saved on the heap.
  std::unique_ptr<SavedCells> heap_copy;
  const char* product = kProductBasic;
};
ScreenOutput g_out;

pc98::TextVram& vram() { return pc98::state().text; }
void touched() { pc98::machine().touch(); }

// Cells of the screen the program owns: 20 rows in 20-line mode.
int visible_cells() { return (pc98::state().crt.lines20 ? 20 : 25) * kTextColumns; }

// The 14 frame glyphs, ten raster lines each.
using Glyph = std::array<uint8_t, 10>;
constexpr Glyph kSepTop = {0x00, 0x00, 0x00, 0x00, 0xAA, 0x08, 0x00, 0x08, 0x00, 0x08};
constexpr Glyph kSepMiddle = {0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08};
constexpr Glyph kSepBottom = {0x00, 0x08, 0x00, 0x08, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00};
constexpr Glyph kTopLeft = {0x00, 0xFF, 0x80, 0x9F, 0x9F, 0x98, 0x98, 0x98, 0x98, 0x98};
constexpr Glyph kTopEdge = {0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr Glyph kTopRight = {0x00, 0xFF, 0x01, 0xF9, 0xF9, 0x19, 0x19, 0x19, 0x19, 0x19};
constexpr Glyph kDividerLeft = {0x98, 0x98, 0x98, 0x98, 0x9A, 0x98, 0x98, 0x98, 0x98, 0x98};
constexpr Glyph kDividerMiddle = {0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr Glyph kDividerRight = {0x19, 0x19, 0x19, 0x19, 0xB9, 0x19, 0x19, 0x19, 0x19, 0x19};
constexpr Glyph kBottomLeft = {0x98, 0x98, 0x98, 0x98, 0x98, 0x9F, 0x9F, 0x80, 0xFF, 0x00};
constexpr Glyph kBottomEdge = {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00};
constexpr Glyph kBottomRight = {0x19, 0x19, 0x19, 0x19, 0x19, 0xF9, 0xF9, 0x01, 0xFF, 0x00};
constexpr Glyph kLeftEdge = {0x98, 0x98, 0x98, 0x98, 0x98, 0x98, 0x98, 0x98, 0x98, 0x98};
constexpr Glyph kRightEdge = {0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19};

constexpr int kHalfRows = 40;  // 400 raster lines / 10

// Store one glyph into the fourth plane of the page the processor sees;
// cells outside the plane are skipped.
void put_glyph(int column, int half_row, const Glyph& glyph, uint8_t mask) {
  if (column < 0 || column >= kTextColumns || half_row < 0 || half_row >= kHalfRows) return;
  auto& g = pc98::state().graphics;
  auto& plane = g.plane[g.access_page & 1][pc98::kPlaneFourth];
  // Raster line k of a half-row lies 80 bytes after the one before. Column 5, half-row 3, k = 2
  // gives 2400 + 5 + 160 = byte 2565.
  for (int k = 0; k < 10; ++k)
    plane[static_cast<size_t>(half_row * 800 + column + k * 80)] =
        static_cast<uint8_t>(glyph[static_cast<size_t>(k)] & mask);
}

// Both ends are included; nothing is drawn when last is below first.
void put_glyph_run(int first, int last, int half_row, const Glyph& glyph, uint8_t mask) {
  for (int c = first; c <= last; ++c) put_glyph(c, half_row, glyph, mask);
}

// Positions and count are in half-rows, two to a text row.
void edges(int left, int right, int first_half_row, int count, uint8_t mask) {
  for (int h = first_half_row; h < first_half_row + count; ++h) {
    put_glyph(left, h, kLeftEdge, mask);
    put_glyph(right, h, kRightEdge, mask);
  }
}

// Column is the first cell inside the frame, so the left corner sits one cell before it. The run
// also covers the right corner's cell, which is why that corner is stored last: column 2, width 79
// runs over 2..78, then puts the corner on 78.
void top_edge(int column, int width, int half_row, uint8_t mask) {
  put_glyph(column - 1, half_row, kTopLeft, mask);
  put_glyph_run(column, column + width - 3, half_row, kTopEdge, mask);
  put_glyph(column + width - 3, half_row, kTopRight, mask);
}

void bottom_edge(int column, int width, int half_row, uint8_t mask) {
  put_glyph(column - 1, half_row, kBottomLeft, mask);
  put_glyph_run(column, column + width - 3, half_row, kBottomEdge, mask);
  put_glyph(column + width - 3, half_row, kBottomRight, mask);
}

void clear_plane(int page, int plane) {
  pc98::state().graphics.plane[static_cast<size_t>(page)][static_cast<size_t>(plane)].fill(0);
}

// The port write leaves this page selected, so the last call of a series decides which page
// put_glyph draws on.
void clear_colour_planes(int page, bool fourth_too) {
  pc98::port_out(0xA6, static_cast<uint8_t>(page));
  for (int p = pc98::kPlaneBlue; p <= pc98::kPlaneGreen; ++p) clear_plane(page, p);
  if (fourth_too) clear_plane(page, pc98::kPlaneFourth);
}

int byte_length(const char* s) { return static_cast<int>(std::strlen(s)); }

}  // namespace

// --- Text output ---

void scr_locate(int column, int row) {
  g_out.column = column;
  g_out.row = row;
}
void scr_set_attr(uint16_t attribute) { g_out.attribute = attribute; }
uint16_t scr_attr() { return g_out.attribute; }
int scr_column() { return g_out.column; }
int scr_row() { return g_out.row; }

// Cells are counted straight through the screen, so text running past column 79 goes on at the
// start of the next row until the visible limit.
const char* scr_puts(const char* s) {
  auto& v = vram();
  const int limit = visible_cells();
  int cell = g_out.row * kTextColumns + g_out.column;
  const uint16_t a = g_out.attribute;
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  while (*p && cell >= 0 && cell < limit) {
    uint8_t b = *p++;
    if (is_sjis_lead(b)) {
      uint8_t t = *p;
      // A lead byte at the very end of the string ends the output here, before the pointer can
      // step over the NUL.
      if (!t) break;
      ++p;
      if (cell + 1 >= limit) break;  // the character would not fit whole
      v.attr[static_cast<size_t>(cell)] = a;
      v.attr[static_cast<size_t>(cell + 1)] = a;
      uint16_t jis = sjis_to_jis(static_cast<uint16_t>(b << 8 | t));
      uint16_t j1 = jis >> 8, j2 = jis & 0xFF;
      // The cell code holds the JIS row less 20h in its low byte and the second JIS byte in its
      // high byte; the right half adds 80h. JIS 3021h is stored as 2110h and 2190h.
      uint16_t left = static_cast<uint16_t>(j2 << 8 | ((j1 - 0x20) & 0xFF));
      v.code[static_cast<size_t>(cell++)] = left;
      // JIS rows 29h..2Bh are one cell wide: no right half is stored and the next character starts
      // in the adjacent cell.
      if (j1 < 0x29 || j1 > 0x2B) v.code[static_cast<size_t>(cell++)] = static_cast<uint16_t>(left | 0x80);
    } else if (b == 0x1B) {
      // ESC takes the next byte as a glyph code and always fills two cells. ESC 93h in attribute
      // E1h stores 93h with F1h, then 95h with E1h; ESC 96h stores 96h with F1h, then a blank.
      uint8_t g = *p;
      if (!g) break;
      ++p;
      if (cell + 1 >= limit) break;
      bool rule = g == 0x93 || g == 0x96 || g == 0x98;
      bool joined = g == 0x93 || g == 0x98 || g == 0x9A;
      v.code[static_cast<size_t>(cell)] = g;
      v.attr[static_cast<size_t>(cell++)] = rule ? static_cast<uint16_t>(a | attr::kVerticalLine) : a;
      v.code[static_cast<size_t>(cell)] = joined ? 0x95 : 0x20;
      v.attr[static_cast<size_t>(cell++)] = a;
    } else {
      v.code[static_cast<size_t>(cell)] = b;
      v.attr[static_cast<size_t>(cell++)] = a;
    }
  }
  touched();
  return s;
}

void scr_blanks(int count) {
  static constexpr char kBlanks[] =
      "                                                                                              ";
  // The offset below relies on exactly 94 blanks and the NUL.
  static_assert(sizeof kBlanks == 95);
  count = std::clamp(count, 0, 94);
  // Prints the tail of the blank string: a count of 80 starts at offset 14, and 0 gives an empty
  // string. The blanks go out at the current position in the current attribute, so callers set
  // both first.
  scr_puts(kBlanks + (94 - count));
}

// Changes attributes only and leaves the characters. It takes its own coordinates, ignoring the
// scr_locate position, and tests each cell, so a run may begin or end outside the text area.
void scr_fill_attr(int column, int row, int count, uint16_t attribute) {
  auto& v = vram();
  int cell = row * kTextColumns + column;
  for (int i = 0; i < count; ++i, ++cell)
    if (cell >= 0 && cell < pc98::kTextCells) v.attr[static_cast<size_t>(cell)] = attribute;
  touched();
}

// Takes in the rows below the visible 20 as well, and colours every cell with the current
// attribute, so set that beforehand.
void scr_clear() {
  vram().code.fill(0);
  vram().attr.fill(g_out.attribute);
  touched();
}

void scr_cursor(int blink, int visible) {
  pc98::crt_set_cursor_type(blink & 1);
  // The address counts bytes, two per cell: column 5 on row 2 gives (160 + 5) * 2 = 330. As
  // writing does not move the position, the cursor lands where scr_locate last pointed, not after
  // the text.
  pc98::crt_set_cursor_address(static_cast<uint16_t>((g_out.row * kTextColumns + g_out.column) * 2));
  pc98::crt_cursor_show(visible != 0);
}

void scr_set_crt_mode(int mode) { pc98::crt_set_mode(static_cast<uint8_t>(mode)); }
int scr_line_count() { return (pc98::crt_read_mode() & 1) ? 20 : 25; }

// --- Code conversion ---

// The VRAM writer takes FDh..FFh as lead bytes too.
bool is_sjis_lead(uint8_t b) { return pc98::sjis::is_lead(b) || b >= 0xFD; }

// A code whose lead byte is 80h is no pair and stays as it is.
uint16_t sjis_to_jis(uint16_t code) { return code >> 8 == 0x80 ? code : pc98::sjis::to_jis(code); }

uint16_t jis_to_sjis(uint16_t code) { return pc98::sjis::from_jis(code); }

// --- Buzzer ---

void snd_beep() {
  // 06h switches the buzzer on and 07h off; the order matters, as the second write is what leaves
  // it silent.
  pc98::port_out(0x37, 0x06);
  pc98::port_out(0x37, 0x07);
}
void snd_click() { snd_beep(); }

// --- Screen regions ---

void scr_save_row(int row) {
  if (row < 0 || row >= pc98::kTextRowsMax) return;
  auto& v = vram();
  size_t first = static_cast<size_t>(row * kTextColumns);
  std::copy_n(v.code.begin() + static_cast<long>(first), kTextColumns, g_out.row_code.begin());
  std::copy_n(v.attr.begin() + static_cast<long>(first), kTextColumns, g_out.row_attr.begin());
}

// The buffer survives the restore, so the same row can be put back more than once. Before any save
// it holds zeros.
void scr_restore_row(int row) {
  if (row < 0 || row >= pc98::kTextRowsMax) return;
  auto& v = vram();
  size_t first = static_cast<size_t>(row * kTextColumns);
  std::copy(g_out.row_code.begin(), g_out.row_code.end(), v.code.begin() + static_cast<long>(first));
  std::copy(g_out.row_attr.begin(), g_out.row_attr.end(), v.attr.begin() + static_cast<long>(first));
  touched();
}

// The hidden half of text VRAM holds one copy, so nested saves do not work: the inner one replaces
// the outer one's screen.
void scr_save_page() {
  auto& v = vram();
  v.hidden_code = v.code;
  v.hidden_attr = v.attr;
}

void scr_restore_page() {
  auto& v = vram();
  v.code = v.hidden_code;
  v.attr = v.hidden_attr;
  touched();
}

int scr_save_heap() {
  // An earlier copy that was never restored is released here.
  g_out.heap_copy = std::make_unique<SavedCells>();
  g_out.heap_copy->code = vram().code;
  g_out.heap_copy->attr = vram().attr;
  return 1;
}

// Gives the copy up once it is used: a second restore without a new save changes nothing, yet
// still answers 1.
int scr_restore_heap() {
  if (g_out.heap_copy) {
    vram().code = g_out.heap_copy->code;
    vram().attr = g_out.heap_copy->attr;
    g_out.heap_copy.reset();
    touched();
  }
  return 1;
}

// --- Graphics and frames ---

void gfx_init() {
  pc98::port_out(0x6A, 0);
  pc98::crt_graphics_mode(0xE0);
  // Page 1 goes first so that page 0 is the one left selected. The fourth plane, where the frames
  // are, is not cleared here.
  clear_colour_planes(1, false);
  clear_colour_planes(0, false);
  // Starts the graphics display, after the planes are cleared so that their old contents do not
  // show.
  pc98::port_out(0xA2, 0x0D);
}

int gfx_frame_mode() {
  // Switches to 16 colours, which the fourth plane and the upper eight palette entries need.
  pc98::port_out(0x6A, 1);
  for (int page = 1; page >= 0; --page) clear_colour_planes(page, true);
  gfx_set_palette(0x0F0F, 0x0000);
  pc98::crt_graphics_mode(0xE0);
  for (int page = 1; page >= 0; --page) clear_colour_planes(page, false);
  pc98::port_out(0xA2, 0x0D);
  pc98::port_out(0x7C, 0);
  pc98::port_out(0x68, 2);
  return -1;
}

// The fourth plane is bit 3 of the colour index, so entries 8..15 all take hi and a frame line has
// one colour whatever the other planes hold. The digits are green, red, blue from the top: 0F0Fh
// is full green and blue, which shows as cyan.
void gfx_set_palette(uint16_t hi, uint16_t lo) {
  for (int entry = 0; entry < 16; ++entry) {
    uint16_t colour = entry < 8 ? lo : hi;
    pc98::port_out(0xA8, static_cast<uint8_t>(entry));
    pc98::port_out(0xAE, static_cast<uint8_t>(colour & 0xF));
    pc98::port_out(0xAC, static_cast<uint8_t>(colour >> 4 & 0xF));
    pc98::port_out(0xAA, static_cast<uint8_t>(colour >> 8 & 0xF));
  }
}

// With all set the fourth plane is cleared too, and the frames go with it.
void gfx_clear_planes(int all) {
  clear_colour_planes(0, all != 0);
  clear_colour_planes(1, all != 0);
  // The second call left page 1 selected; without this, later frames would be drawn there.
  pc98::port_out(0xA6, 0);
}

// Column and row name the first cell inside; the lines lie around it. Column 2, row 7, width 79,
// height 10 puts the sides on columns 1 and 78, the top on half-row 13, the sides on 14..33 and
// the bottom on 34. Mask 0 with the same arguments erases the frame.
void frame_draw(int column, int row, int width, int height, uint8_t mask) {
  const int left = column - 1, right = column + width - 3;
  top_edge(column, width, 2 * row - 1, mask);
  edges(left, right, 2 * row, 2 * height, mask);
  bottom_edge(column, width, 2 * row + 2 * height, mask);
  touched();
}

// The header takes four half-rows, then come the divider and the body. Height counts half-rows
// here, not text rows as in frame_draw: row 1, height 20 gives the top on half-row 1, header sides
// 2..5, divider 6, body sides 7..27 and bottom 28.
void frame_draw_header(int column, int row, int width, int height, uint8_t mask) {
  const int left = column - 1, right = column + width - 3;
  top_edge(column, width, 2 * row - 1, mask);
  edges(left, right, 2 * row, 4, mask);
  const int divider = 2 * row + 4;
  put_glyph(left, divider, kDividerLeft, mask);
  put_glyph_run(column, column + width - 4, divider, kDividerMiddle, mask);
  put_glyph(right, divider, kDividerRight, mask);
  edges(left, right, divider + 1, height + 1, mask);
  bottom_edge(column, width, divider + 2 + height, mask);
  touched();
}

// Row is the divider's text row, two below the row given to frame_draw_header, with the same
// height. For a header frame at row 1, height 20, pass row 3: the joints fall on half-rows 6 and
// 28, the bar on 7..27.
void frame_vbar(int column, int row, int height, uint8_t mask) {
  const int c = column - 1;
  // The joints keep the divider and the bottom edge they sit on, drawn or not.
  auto joint = [mask](const Glyph& separator, const Glyph& line) {
    Glyph g{};
    for (size_t k = 0; k < g.size(); ++k) g[k] = static_cast<uint8_t>((separator[k] & mask) | line[k]);
    return g;
  };
  // The separator is already masked inside joint; passing mask here would wipe the frame line too
  // when erasing.
  put_glyph(c, 2 * row, joint(kSepTop, kDividerMiddle), 0xFF);
  for (int h = 2 * row + 1; h < 2 * row + 2 + height; ++h) put_glyph(c, h, kSepMiddle, mask);
  put_glyph(c, 2 * row + 2 + height, joint(kSepBottom, kBottomEdge), 0xFF);
  touched();
}

// --- Screen furniture ---

void ui_set_product(const char* product) { g_out.product = product; }
const char* ui_product() { return g_out.product; }

void ui_title_bar(const char* name, const char* status) {
  scr_set_attr(attr::kWhiteReverse);
  scr_locate(0, 0);
  scr_blanks(80);
  // Room for a blank, 49 bytes of name, a blank and the NUL: 52 in all. A longer name is cut.
  char text[52] = " ";
  std::strncat(text, name, 49);
  std::strcat(text, " ");
  scr_set_attr(attr::kCyanReverse);
  scr_puts(text);
  if (status) {
    scr_locate(byte_length(text), 0);
    // Only this exact status text blinks.
    scr_set_attr(std::strcmp(status, "探索中") == 0 ? attr::kWhiteReverseBlink : attr::kWhiteReverse);
    scr_puts(status);
  }
  // Drawn last, so the product string wins where a long status reaches it.
  ui_title_product();
}

void ui_title_product() {
  scr_set_attr(attr::kWhiteReverse);
  // Right-aligned by byte count, as an ordinary two-byte character fills two cells: 15 bytes start
  // in column 65.
  scr_locate(80 - byte_length(g_out.product), 0);
  scr_puts(g_out.product);
}

void ui_fkey_line(const char* const labels[10]) {
  scr_locate(0, kRowMessage);
  scr_set_attr(attr::kWhite);
  scr_blanks(80);
  for (int k = 0; k < 10; ++k) {
    // Two groups of five, seven columns apart, with three extra between them: 3, 10, 17, 24, 31,
    // then 41, 48, 55, 62, 69.
    int column = k < 5 ? 3 + 7 * k : 6 + 7 * k;
    scr_locate(column, kRowMessage);
    scr_set_attr(attr::kWhite);
    scr_puts(labels[k]);
    // Must follow scr_puts, which sets its own attribute on the cells it writes. The label's first
    // cell stays white and the next six form the box.
    scr_fill_attr(column + 1, kRowMessage, 6, attr::kCyanReverse);
  }
  scr_set_attr(attr::kWhite);
}

void ui_status_line(const char* left, const char* right) {
  scr_locate(0, kRowStatus);
  scr_set_attr(attr::kWhite);
  scr_blanks(80);
  scr_locate(0, kRowStatus);
  scr_puts(left);
  scr_set_attr(attr::kCyan);
  // The right text is written second and covers the left one where they meet; the attribute is
  // left cyan.
  scr_locate(80 - byte_length(right), kRowStatus);
  scr_puts(right);
}
