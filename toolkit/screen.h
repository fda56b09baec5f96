// The text screen: 80 x 20 cells of Shift-JIS text with PC-98 attributes,
// frames in the fourth graphics plane, the buzzer, saved screen regions and
// the fixed furniture of every screen (title row, status row, function-key
// row).  Writing never moves the output position: callers place it with
// scr_locate before each write.
#pragma once

#include <cstdint>

// Text attributes in use.
namespace attr {
inline constexpr uint16_t kCyan = 0xA1;
inline constexpr uint16_t kCyanReverse = 0xA5;
inline constexpr uint16_t kWhite = 0xE1;
inline constexpr uint16_t kWhiteReverse = 0xE5;
inline constexpr uint16_t kWhiteReverseBlink = 0xE7;
inline constexpr uint16_t kWhiteBlink = 0xE3;
inline constexpr uint16_t kYellow = 0xC1;
inline constexpr uint16_t kGreen = 0x81;
inline constexpr uint16_t kVerticalLine = 0x10;
// Colour index 0..6 of TX.ENV (blue, red, magenta, green, cyan, yellow, white).
constexpr uint16_t from_colour_index(int c) { return static_cast<uint16_t>((c + 1) << 5); }
}  // namespace attr

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 20;
inline constexpr int kRowTitle = 0;
inline constexpr int kRowStatus = 18;
inline constexpr int kRowMessage = 19;

// --- Text output ---
void scr_locate(int column, int row);
void scr_set_attr(uint16_t attribute);
uint16_t scr_attr();
int scr_column();
int scr_row();
// Writes the NUL-ended Shift-JIS string; text past the last cell of the
// screen is dropped.  Answers s.
const char* scr_puts(const char* s);
void scr_blanks(int count);  // 0..94
void scr_fill_attr(int column, int row, int count, uint16_t attribute);
void scr_clear();
void scr_cursor(int blink, int visible);
void scr_set_crt_mode(int mode);  // 1 = 20 lines, 0 = 25 lines
int scr_line_count();

// --- Code conversion ---
bool is_sjis_lead(uint8_t b);  // VRAM writer's test: 81h..9Fh, E0h..FFh
uint16_t sjis_to_jis(uint16_t code);
uint16_t jis_to_sjis(uint16_t code);

// --- Buzzer ---
void snd_beep();
void snd_click();

// --- Screen regions ---
void scr_save_row(int row);
void scr_restore_row(int row);
void scr_save_page();
void scr_restore_page();
int scr_save_heap();
int scr_restore_heap();

// --- Graphics and frames ---
void gfx_init();
int gfx_frame_mode();
void gfx_set_palette(uint16_t hi, uint16_t lo);
void gfx_clear_planes(int all);
void frame_draw(int column, int row, int width, int height, uint8_t mask);
void frame_draw_header(int column, int row, int width, int height, uint8_t mask);
// The separator of a header frame, from its divider to its bottom edge;
// erased (mask 0), it leaves those two lines whole.
void frame_vbar(int column, int row, int height, uint8_t mask);

// --- Screen furniture ---
// The product string of this program's edition ("Typrex Ver 5.0 " or
// "Typrex-PRO Ver 5.0 "); each program sets it once at start.
void ui_set_product(const char* product);
const char* ui_product();
void ui_title_bar(const char* name, const char* status);
void ui_title_product();
void ui_fkey_line(const char* const labels[10]);
void ui_status_line(const char* left, const char* right);

inline constexpr const char* kProductBasic = "Typrex Ver 5.0 ";
inline constexpr const char* kProductPro = "Typrex-PRO Ver 5.0 ";
