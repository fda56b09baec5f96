// Run: build-bench/bin/skfloppy_bench.  The copy of all 154 tracks through
// the BIOS (each write landing whole: its journal record flushed, then in
// place; the image's own flush deferred) is shown, also with the closing
// flush of the image at the end, and in one batch as the full-disk tools
// copy, beside cp of the same image file and cp followed by a flush of the
// copy.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/disk/image_store.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"

namespace {

struct Floppies {
  std::string dir, source, dest, cp_dest;
  Floppies() {
    std::string templ = (std::filesystem::temp_directory_path() / "flbench.XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    source = dir + "/source.img";
    dest = dir + "/dest.img";
    cp_dest = dir + "/cp.img";
    pc98::DriveMap map;
    map.drives.push_back({'A', pc98::DriveMapEntry::Kind::kDirectory, dir, 0x80});
    map.drives.push_back({'B', pc98::DriveMapEntry::Kind::kFloppy, source, 0x90});
    map.drives.push_back({'C', pc98::DriveMapEntry::Kind::kFloppy, dest, 0x91});
    pc98::set_drive_map(std::move(map));
    pc98::boot_for_test();
    for (uint8_t unit : {uint8_t{0x90}, uint8_t{0x91}}) skfloppy::FormatSkDisk(unit, nullptr);
    std::array<uint8_t, skfloppy::kIndexImageBytes> image;
    skfloppy::fresh_volume(image, "BENCH");
    skfloppy::to_ebcdic(image);
    skfloppy::WriteLabelCylinder(0x90, image);
    std::array<uint8_t, skfloppy::kMfmTrackBytes> track;
    for (int c = 1; c < skfloppy::kCylinders; ++c)
      for (int h = 0; h < 2; ++h) {
        for (size_t i = 0; i < track.size(); ++i) track[i] = static_cast<uint8_t>(c * 3 + h + i);
        skfloppy::TransferTrack(0x90, 0x55, c, h, track);
      }
  }
  ~Floppies() { std::filesystem::remove_all(dir); }
};

Floppies& floppies() {
  static Floppies f;
  return f;
}

void bm_read_cylinder0(benchmark::State& state) {
  floppies();
  std::array<uint8_t, skfloppy::kIndexImageBytes> image;
  for (auto _ : state) {
    if (skfloppy::ReadIndexRaw(0x90, image) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(bm_read_cylinder0);

void bm_read_track(benchmark::State& state) {
  floppies();
  std::array<uint8_t, skfloppy::kMfmTrackBytes> track;
  for (auto _ : state) {
    if (skfloppy::TransferTrack(0x90, 0x56, 40, 1, track) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(track.data());
  }
}
BENCHMARK(bm_read_track);

// All 154 tracks from B: to C:, each write really changing the destination.
void copy_all_tracks(benchmark::State& state, uint8_t salt) {
  std::array<uint8_t, skfloppy::kMfmTrackBytes> track;
  for (int c = 0; c < skfloppy::kCylinders; ++c)
    for (int h = 0; h < 2; ++h) {
      if (skfloppy::TransferTrack(0x90, 0x56, c, h, track) != 0) state.SkipWithError("read");
      track[0] ^= salt;
      if (skfloppy::TransferTrack(0x91, 0x55, c, h, track) != 0) state.SkipWithError("write");
    }
}

void bm_copy_all_tracks_through_bios(benchmark::State& state) {
  floppies();
  uint8_t salt = 0;
  for (auto _ : state) copy_all_tracks(state, ++salt);
}
BENCHMARK(bm_copy_all_tracks_through_bios)->Unit(benchmark::kMillisecond);

// As the full-disk tools copy: every write in one batch, landed as one at
// its commit.
void bm_copy_all_tracks_in_one_batch(benchmark::State& state) {
  floppies();
  uint8_t salt = 0x80;
  for (auto _ : state) {
    pc98::DiskBatch batch(0x91);
    copy_all_tracks(state, ++salt);
    if (!batch.commit()) state.SkipWithError("commit");
  }
}
BENCHMARK(bm_copy_all_tracks_in_one_batch)->Unit(benchmark::kMillisecond);

void bm_cp_image_file(benchmark::State& state) {
  const Floppies& f = floppies();
  const std::string command = "cp '" + f.source + "' '" + f.cp_dest + "'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
}
BENCHMARK(bm_cp_image_file)->Unit(benchmark::kMillisecond);

void bm_cp_image_file_and_sync(benchmark::State& state) {
  const Floppies& f = floppies();
  const std::string command = "cp '" + f.source + "' '" + f.cp_dest + "' && sync '" + f.cp_dest + "'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
}
BENCHMARK(bm_cp_image_file_and_sync)->Unit(benchmark::kMillisecond);

}  // namespace
