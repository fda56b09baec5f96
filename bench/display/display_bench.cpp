// The display path from machine state to terminal bytes: a full redraw of a
// busy screen, and the diff after one cell changed (target: 40 bytes at most).
#include <benchmark/benchmark.h>

#include "pc98/core/machine.h"
#include "pc98/display/display.h"
#include "pc98/display/terminal_writer.h"
#include "pc98/display/test_frontend.h"
#include "toolkit/screen.h"

namespace {

// A screen like the file lists: furniture, a framed list of kanji names.
void busy_screen() {
  pc98::boot_for_test();
  scr_set_crt_mode(1);
  gfx_frame_mode();
  scr_set_attr(attr::kCyan);
  scr_clear();
  ui_set_product(kProductBasic);
  ui_title_bar("ＳＫファイル一覧", "探索中");
  static const char* const kLabels[10] = {"T文頭  ", "B文末  ", "F検索  ", "Mモード", "S選択  ",
                                          "R名前  ", "D削除  ", "A属性  ", "V表示  ", "Q終了  "};
  ui_fkey_line(kLabels);
  ui_status_line("ドライブ B:", "71 ファイル");
  frame_draw_header(2, 2, 76, 12, 0xFF);
  for (int row = 5; row < 17; ++row) {
    scr_locate(2, row);
    scr_set_attr(row == 7 ? attr::kWhiteReverse : attr::kWhite);
    scr_puts("MANU0001-01  原稿第一章　漢字かな混じり  1996/04/01  12345 ");
  }
}

// Argument 0: a terminal that draws ambiguous characters narrow; 1: wide
// (frames through the line-drawing set).
pc98::AmbiguousWidth ambiguous_of(const benchmark::State& state) {
  return state.range(0) ? pc98::AmbiguousWidth::kWide : pc98::AmbiguousWidth::kNarrow;
}

void bm_full_redraw(benchmark::State& state) {
  busy_screen();
  size_t bytes = 0;
  for (auto _ : state) {
    pc98::TerminalWriter writer(pc98::ColourDepth::k256, ambiguous_of(state), pc98::vt100_line_drawing());
    std::string out = writer.draw(pc98::render(pc98::state(), ambiguous_of(state)));
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(bm_full_redraw)->Arg(0)->Arg(1);

void bm_one_cell_change(benchmark::State& state) {
  busy_screen();
  pc98::AmbiguousWidth ambiguous = ambiguous_of(state);
  pc98::TerminalWriter writer(pc98::ColourDepth::k256, ambiguous, pc98::vt100_line_drawing());
  writer.draw(pc98::render(pc98::state(), ambiguous));
  size_t bytes = 0, worst = 0;
  int n = 0;
  for (auto _ : state) {
    // One cell changes character and attribute on every round; every
    // other round it is a line-drawing character (0x95, ─).
    scr_locate(30, 9);
    scr_set_attr(n % 2 ? attr::kYellow : attr::kCyanReverse);
    scr_puts(n % 2 ? "X" : "Y");
    if (n % 4 == 3) pc98::state().text.code[9 * 80 + 30] = 0x95;
    ++n;
    std::string out = writer.draw(pc98::render(pc98::state(), ambiguous));
    bytes = out.size();
    if (bytes > worst) worst = bytes;
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["worst_bytes"] = static_cast<double>(worst);
}
BENCHMARK(bm_one_cell_change)->Arg(0)->Arg(1);

void bm_render_only(benchmark::State& state) {
  busy_screen();
  for (auto _ : state) benchmark::DoNotOptimize(pc98::render(pc98::state()));
}
BENCHMARK(bm_render_only);

}  // namespace

BENCHMARK_MAIN();
