// The SK file list on a floppy of 71 files.
//  BM_CursorStep/F, BM_PageScroll/F: one cursor step (one row scroll) and
//    the list drawn again as the key loop does, then the terminal diff;
//    "bytes" counts what goes to the terminal.  F = display format 0..2.
//  BM_OpenListWithPreviews: build/bin/tx5 run headless on that floppy in
//    format 0: start, open B: (13 previews through txsk2pc), leave, quit;
//    BM_StartAndQuit is the same run without opening the list, so the
//    difference is the time to a full list with its previews.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/display/display.h"
#include "pc98/display/terminal_writer.h"
#include "pc98/display/test_frontend.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"
#include "skfloppy/writer.h"
#include "toolkit/env.h"
#include "toolkit/screen.h"
#include "tx5/shell/tx5_state.h"
#include "tx5/skside/sk_list.h"

namespace {

const std::string kDir = (std::filesystem::temp_directory_path() / "bench-sklist").string();
constexpr size_t kRawBytes = 3328 + 153 * 6656;

// 71 labels; with data_from, all of them point at the one file of that image
// (its data sectors copied along), so that every preview has text to show.
void make_floppy(const std::string& path, const std::string& data_from) {
  std::vector<uint8_t> raw(kRawBytes, 0);
  std::array<uint8_t, skfloppy::kIndexImageBytes> img{};
  skfloppy::fresh_volume(img, "BENCH");
  int begin = 53, end = 53;
  if (!data_from.empty()) {
    std::ifstream in(data_from, std::ios::binary);
    in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    std::memcpy(img.data(), raw.data(), img.size());
    skfloppy::to_ascii(img);
    skfloppy::LabelSlot first(img, 0);
    begin = first.extent_begin().value_or(53);
    end = first.extent_end().value_or(53);
  }
  for (int s = 0; s < skfloppy::kSlotCount; ++s) {
    char name[16];
    std::snprintf(name, sizeof name, "MANU%04d-01", s + 1);
    pc98::CalendarTime t{2026, 12, 22, 2, 0, 0, 0};
    skfloppy::build_file_label(skfloppy::LabelSlot(img, s), *skfloppy::sk_name_from_display(name), 0, begin, end, t);
  }
  skfloppy::to_ebcdic(img);
  std::memcpy(raw.data(), img.data(), img.size());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
}

// The list on screen in the test machine, the writer in step with it.
struct ListOnScreen {
  pc98::TerminalWriter writer{pc98::ColourDepth::k256};
  explicit ListOnScreen(int format) {
    std::filesystem::create_directories(kDir);
    const std::string image = kDir + "/unit.img";
    make_floppy(image, "");
    pc98::DriveMap map;
    map.drives.push_back({'A', pc98::DriveMapEntry::Kind::kDirectory, kDir, 0x80});
    map.drives.push_back({'B', pc98::DriveMapEntry::Kind::kFloppy, image, 0x90});
    pc98::set_drive_map(std::move(map));
    pc98::disk_forget_images();
    pc98::boot_for_test();
    tx5() = Tx5State{};
    tx5().current_drive = 1;
    tx5().sk_list_format = format;
    env_record().sk_list_header = 1;
    ui_set_product(kProductBasic);
    scr_set_crt_mode(1);
    gfx_frame_mode();
    skfloppy::ReadIndexCylinder(0x90);
    SkSortList();
    sk_draw_header(kOriginNormal);
    sk_draw_list(kOriginNormal);
    writer.draw(pc98::render(pc98::state()));
  }
  size_t redraw() {
    sk_draw_count(kOriginNormal);
    sk_draw_list(kOriginNormal);
    return writer.draw(pc98::render(pc98::state())).size();
  }
};

void bm_cursor_step(benchmark::State& state) {
  ListOnScreen screen(static_cast<int>(state.range(0)));
  SkListState& l = sk_list();
  size_t bytes = 0;
  int step = 1;
  for (auto _ : state) {
    // Back and forth over the first two positions: a step costs the same
    // wherever it is.
    l.cursor += step;
    step = -step;
    bytes = screen.redraw();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(bm_cursor_step)->Arg(0)->Arg(1)->Arg(2);

void bm_page_scroll(benchmark::State& state) {
  ListOnScreen screen(static_cast<int>(state.range(0)));
  const SkFormat f = sk_format_of(static_cast<int>(state.range(0)));
  SkListState& l = sk_list();
  size_t bytes = 0;
  int step = f.columns;
  for (auto _ : state) {
    l.top += step;
    l.cursor += step;
    step = -step;
    bytes = screen.redraw();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(bm_page_scroll)->Arg(0)->Arg(1)->Arg(2);

// --- The whole program ---

bool prepare_program_run() {
  const std::string build = SUITE_BUILD_DIR;
  for (const char* needed : {"/bin/tx5", "/bin/txsk2pc", "/tools/make_sk_image", "/share/SK78A.TBL"})
    if (!std::filesystem::exists(build + needed)) return false;
  std::filesystem::create_directories(kDir + "/TX5");
  const std::string source = SUITE_SOURCE_DIR;
  const std::string setup = "'" + source + "/demo/make-env' '" + kDir + "/TX5/TX.ENV' && cp '" + build +
                            "/share/SK78A.TBL' '" + kDir + "/TX5/' && '" + build + "/tools/make_sk_image' '" + kDir +
                            "/one.img' '" + kDir + "/TX5/SK78A.TBL' '" + source +
                            "/demo/texts/GENKO1.TXT' MANU0001-01 >/dev/null";
  if (std::system(setup.c_str()) != 0) return false;
  make_floppy(kDir + "/list.img", kDir + "/one.img");
  return true;
}

void run_tx5(benchmark::State& state, const char* keys) {
  if (!prepare_program_run()) {
    state.SkipWithError("build tx5, txsk2pc, make_sk_image and the sample table first");
    return;
  }
  const std::string script = kDir + "/keys.txt";
  std::ofstream(script) << keys;
  const std::string command = "cd '" + kDir + "/TX5' && PC98_HEADLESS=1 PC98_KEYS='" + script +
                              "' PC98_DRIVES='A=" + kDir + "/TX5 B=fd:" + kDir + "/list.img' TX5='A:\\' '" +
                              SUITE_BUILD_DIR + "/bin/tx5' /d >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("tx5 failed");
  }
}

void bm_open_list_with_previews(benchmark::State& state) { run_tx5(state, "<RIGHT><RET><ESC><F10>"); }
BENCHMARK(bm_open_list_with_previews)->Unit(benchmark::kMillisecond)->Iterations(20);

void bm_start_and_quit(benchmark::State& state) { run_tx5(state, "<F10>"); }
BENCHMARK(bm_start_and_quit)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
