// The DOS layer over a host directory of 5,400 files: a whole find
// first/next listing, and 200 opens of a file by its DOS name when the host
// name is the DOS name (no listing needed) and when it is in lower case (the
// name is looked up in the index kept with the directory's listing), also
// right after the directory changed.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "pc98/dos/dos.h"

namespace {

namespace fs = std::filesystem;

const fs::path& bench_root() {
  static const fs::path kRoot = [] {
    fs::path r = fs::temp_directory_path() / "pc98-dos-bench";
    fs::remove_all(r);
    fs::create_directories(r);
    for (int i = 0; i < 5000; ++i) {
      std::string n = std::to_string(i);
      std::ofstream(r / ("F" + n + ".TXT")) << n;
      if (i < 200) std::ofstream(r / ("lower" + n + ".txt")) << n;
      if (i < 200) std::ofstream(r / ("a long host name " + n + ".text")) << n;
    }
    return r;
  }();
  return kRoot;
}

void boot() {
  std::string error;
  pc98::set_drive_map(*pc98::parse_drive_map("A=" + bench_root().string(), &error));
  pc98::boot_for_test();
}

void bm_find_all(benchmark::State& state) {
  boot();
  for (auto _ : state) {
    int n = 0;
    pc98::FindData f;
    for (int r = pc98::dos_find_first("A:\\*.*", 0x27, &f); r == 0; r = pc98::dos_find_next(&f)) ++n;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(bm_find_all)->Unit(benchmark::kMillisecond);

void open_each(benchmark::State& state, const char* prefix, const char* ext) {
  boot();
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      std::string path = "A:\\" + std::string(prefix) + std::to_string(i) + ext;
      int h = 0;
      if (pc98::dos_open(path.c_str(), pc98::kOpenRead, &h) == 0) pc98::dos_close(h);
    }
  }
}

void bm_open200_exact_names(benchmark::State& state) { open_each(state, "F", ".TXT"); }
void bm_open200_lower_case_names(benchmark::State& state) { open_each(state, "LOWER", ".TXT"); }
BENCHMARK(bm_open200_exact_names)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_open200_lower_case_names)->Unit(benchmark::kMillisecond);

// The same opens right after a change to the directory (a file made and
// removed beside them), as when a program has just written there.
void bm_open200_lower_case_names_just_changed(benchmark::State& state) {
  boot();
  const fs::path scratch = bench_root() / "scratch.tmp";
  for (auto _ : state) {
    std::ofstream(scratch) << "x";
    fs::remove(scratch);
    for (int i = 0; i < 200; ++i) {
      std::string path = "A:\\LOWER" + std::to_string(i) + ".TXT";
      int h = 0;
      if (pc98::dos_open(path.c_str(), pc98::kOpenRead, &h) == 0) pc98::dos_close(h);
    }
  }
}
BENCHMARK(bm_open200_lower_case_names_just_changed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
