// The DOS side on host directories: scanning a tree of 10,000 directories
// into the node table (the find walks the whole drive the same way) next
// to `find DIR -type d` on the same tree, and the time from reading a
// 200-file directory to the first full screen of the list in format 0.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "toolkit/screen.h"
#include "tx5/shell/dos_side.h"
#include "tx5/shell/file_list.h"
#include "tx5/shell/tree.h"

namespace {

namespace fs = std::filesystem;

const fs::path& bench_root() {
  static const fs::path kRoot = [] {
    fs::path r = fs::temp_directory_path() / "tx5-dosside-bench";
    fs::remove_all(r);
    // 100 directories of 99 subdirectories each, plus the 100: 10,000.
    for (int i = 0; i < 100; ++i) {
      const fs::path top = r / "tree" / ("D" + std::to_string(i));
      for (int j = 0; j < 99; ++j) fs::create_directories(top / ("S" + std::to_string(j)));
    }
    fs::create_directories(r / "list");
    for (int i = 0; i < 200; ++i) {
      std::ofstream out(r / "list" / ("F" + std::to_string(i) + ".TXT"), std::ios::binary);
      out << "Heading line " << i << "\r\nmore text follows\r\n";
    }
    return r;
  }();
  return kRoot;
}

void boot_on(const fs::path& dir) {
  std::string error;
  auto map = pc98::parse_drive_map("A=" + dir.string(), &error);
  pc98::set_drive_map(*map);
  pc98::boot_for_test();
  tx5() = Tx5State{};
  dos_side() = DosSideState{};
  scr_set_crt_mode(1);
}

void bm_scan_tree10000(benchmark::State& state) {
  boot_on(bench_root() / "tree");
  for (auto _ : state) {
    rebuild_tree();
    benchmark::DoNotOptimize(dos_side().node_count);
  }
}
BENCHMARK(bm_scan_tree10000)->Unit(benchmark::kMillisecond);

void bm_find_type_d10000(benchmark::State& state) {
  const std::string command = "find '" + (bench_root() / "tree").string() + "' -type d > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  }
}
BENCHMARK(bm_find_type_d10000)->Unit(benchmark::kMillisecond);

void bm_first_screen200_format0(benchmark::State& state) {
  boot_on(bench_root() / "list");
  rebuild_tree();
  for (auto _ : state) {
    read_and_sort();
    list_draw(kOriginNormal);
    benchmark::DoNotOptimize(dos_side().list.count);
  }
}
BENCHMARK(bm_first_screen200_format0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
