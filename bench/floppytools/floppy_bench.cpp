// A full physical format (TXFORMAT's path: question, bar, 154 tracks, the
// label cylinder) and a full copy (TXVCOPY's path: cylinder 0 and 148
// tracks), each beside cp of an image file of the same container, so that
// the ratios show what the disk BIOS over image files costs.  At the end
// the ratios to cp are printed.
//
//   build-bench/bench/floppytools_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "format/formatter.h"
#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/disk/image_store.h"
#include "pc98/display/test_frontend.h"
#include "pc98/dos/exec.h"
#include "skfloppy/disk.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "vcopy/copier.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kFormatUnit = 0x90;   // B:
constexpr uint8_t kSourceUnit = 0x91;   // C:
constexpr uint8_t kDestUnit = 0x92;     // D:
constexpr uint8_t kSource2Unit = 0x93;  // E:

struct Bench {
  fs::path dir;
  std::string ext;
  pc98::TestFrontend* fe = nullptr;

  explicit Bench(const std::string& extension) : ext(extension) {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("floppytools-bench-" + std::to_string(rd()));
    fs::create_directories(dir / "a");
    std::string error;
    auto map = pc98::parse_drive_map("A=" + (dir / "a").string() + " B=fd:" + image("fmt") + " C=fd:" + image("src") +
                                         " D=fd:" + image("dst") + " E=fd:" + image("src2"),
                                     &error);
    pc98::set_drive_map(*map);
    pc98::disk_forget_images();
    fe = &pc98::boot_for_test();
    scr_set_crt_mode(1);
    fkey_install();
  }
  ~Bench() {
    pc98::disk_forget_images();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string image(const std::string& name) const { return (dir / (name + ext)).string(); }

  // TXFORMAT's physical format of drive B:, from a missing image file.
  void physical_format() {
    fs::remove(image("fmt"));
    Formatter f;
    FormatChoices c;
    c.drive = 1;
    c.volume = {'B', 'E', 'N', 'C', 'H', 0, 0};
    f.set_choices(c);
    fe->push({key::kRet, key::kRet, key::kRet});  // confirm, physical format, done
    f.format();
  }
  // Two sources whose every data track differs from the other's and from
  // the destination's, so that each copy changes every track it writes
  // (the disk BIOS leaves a sector alone that keeps its bytes).
  void prepare_copy() {
    physical_format();
    fs::copy_file(image("fmt"), image("dst"), fs::copy_options::overwrite_existing);
    fs::copy_file(image("fmt"), image("src"), fs::copy_options::overwrite_existing);
    fs::copy_file(image("fmt"), image("src2"), fs::copy_options::overwrite_existing);
    std::vector<uint8_t> track(skfloppy::kMfmTrackBytes);
    for (int c = 1; c <= 74; ++c)
      for (int h = 0; h < 2; ++h)
        for (uint8_t unit : {kSourceUnit, kSource2Unit}) {
          std::fill(track.begin(), track.end(), static_cast<uint8_t>(c * 2 + h + unit));
          if (skfloppy::TransferTrack(unit, 0x55, c, h, track) != 0) std::abort();
        }
    copy(kSourceUnit);
    if (!same(image("src"), image("dst"))) {
      std::fprintf(stderr, "the copy did not make the images equal\n");
      std::abort();
    }
  }
  // Equal sector data on cylinders 0-74 (marks aside: the copy writes
  // cylinder 0 with normal data marks).
  static bool same(const std::string& a, const std::string& b) {
    std::string error;
    auto ia = pc98::load_image_file(a, &error), ib = pc98::load_image_file(b, &error);
    if (!ia || !ib) return false;
    for (int t = 0; t < 75 * 2; ++t) {
      const auto& sa = ia->image.tracks[static_cast<size_t>(t)].sectors;
      const auto& sb = ib->image.tracks[static_cast<size_t>(t)].sectors;
      if (sa.size() != sb.size()) return false;
      for (size_t i = 0; i < sa.size(); ++i)
        if (sa[i].data != sb[i].data) return false;
    }
    return true;
  }
  void copy(uint8_t source) {
    Copier copier;
    fe->push(key::kEsc);  // no second copy
    copier.copy(source, kDestUnit);
  }
  void cp() {
    const std::string command = "cp " + pc98::shell_quote(image("src")) + " " + pc98::shell_quote(image("cp"));
    if (std::system(command.c_str()) != 0) std::abort();
  }
};

void bm_physical_format(benchmark::State& state, const char* ext) {
  Bench b(ext);
  for (auto _ : state) b.physical_format();
}

void bm_full_copy(benchmark::State& state, const char* ext) {
  Bench b(ext);
  b.prepare_copy();
  bool second = true;
  for (auto _ : state) {
    b.copy(second ? kSource2Unit : kSourceUnit);
    second = !second;
  }
}

void bm_cp_image(benchmark::State& state, const char* ext) {
  Bench b(ext);
  b.prepare_copy();
  for (auto _ : state) b.cp();
}

BENCHMARK_CAPTURE(bm_physical_format, d88, ".d88")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_full_copy, d88, ".d88")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_cp_image, d88, ".d88")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_physical_format, raw, ".img")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_full_copy, raw, ".img")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_cp_image, raw, ".img")->Unit(benchmark::kMillisecond);

// Console output as usual, then each format and copy as a multiple of cp.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* container : {"d88", "raw"}) {
      const std::string cp = std::string("BM_CpImage/") + container;
      if (!times_.count(cp) || times_[cp] <= 0) continue;
      for (const char* op : {"BM_PhysicalFormat/", "BM_FullCopy/"}) {
        const std::string name = op + std::string(container);
        if (times_.count(name)) std::printf("%-24s %8.1f x cp of the image\n", name.c_str(), times_[name] / times_[cp]);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
