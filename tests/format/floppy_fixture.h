// Test bench of the floppy tools: a machine with directory drives and
// floppy drives over image files in a fresh temporary directory, image
// makers (SK layout, DOS layout) and a frontend that logs each message the
// programs beep with.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/disk/image_store.h"
#include "pc98/display/test_frontend.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"
#include "tests/support/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/env.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace floppy_test {

namespace fs = std::filesystem;

using test::RecordingFrontend;

using test::read_bytes;
using test::write_bytes;

inline pc98::ImageTrack make_track(int c, int h, int sectors, uint8_t n, bool mfm, uint8_t fill) {
  pc98::ImageTrack t;
  for (int r = 1; r <= sectors; ++r) {
    pc98::ImageSector s;
    s.c = static_cast<uint8_t>(c);
    s.h = static_cast<uint8_t>(h);
    s.r = static_cast<uint8_t>(r);
    s.n = n;
    s.mfm = mfm;
    s.data.assign(size_t{128} << n, fill);
    t.sectors.push_back(std::move(s));
  }
  return t;
}

inline void save_image(const fs::path& p, const pc98::DiskImage& image) {
  std::string error;
  auto bytes = pc98::serialise_image(image, &error);
  ASSERT_TRUE(bytes) << error;
  write_bytes(p, *bytes);
}

// An SK floppy as a format leaves it: every track in the SK layout filled
// with EBCDIC blanks, cylinder 0 the fresh volume of that name.
inline pc98::DiskImage sk_image(pc98::ImageFormat format, const char* volume = "OLD") {
  pc98::DiskImage image;
  image.format = format;
  for (int c = 0; c < 77; ++c)
    for (int h = 0; h < 2; ++h) {
      const bool fm = c == 0 && h == 0;
      image.tracks[c * 2 + h] = make_track(c, h, 26, fm ? 0 : 1, !fm, 0x40);
    }
  std::array<uint8_t, skfloppy::kIndexImageBytes> index{};
  skfloppy::fresh_volume(index, volume, "TEXT");
  skfloppy::to_ebcdic(index);
  for (int r = 0; r < 26; ++r) {
    auto& s0 = image.tracks[0].sectors[static_cast<size_t>(r)].data;
    std::copy_n(index.begin() + 128 * r, 128, s0.begin());
    auto& s1 = image.tracks[1].sectors[static_cast<size_t>(r)].data;
    std::copy_n(index.begin() + 3328 + 256 * r, 256, s1.begin());
  }
  return image;
}

// A DOS 1 MB floppy: 8 sectors of 1,024 bytes in double density on every track.
inline pc98::DiskImage dos_image() {
  pc98::DiskImage image;
  image.format = pc98::ImageFormat::kD88;
  for (int c = 0; c < 77; ++c)
    for (int h = 0; h < 2; ++h) image.tracks[c * 2 + h] = make_track(c, h, 8, 3, true, 0xE5);
  return image;
}

inline pc98::DiskImage load(const fs::path& p) {
  std::string error;
  auto loaded = pc98::load_image_file(p.string(), &error);
  EXPECT_TRUE(loaded && !loaded->missing) << p << ": " << error;
  return loaded ? loaded->image : pc98::DiskImage{};
}

// The data of one track, sectors in order.
inline std::vector<uint8_t> track_data(const pc98::DiskImage& image, int c, int h) {
  std::vector<uint8_t> out;
  const pc98::ImageTrack* t = image.track(c, h);
  if (t)
    for (const auto& s : t->sectors) out.insert(out.end(), s.data.begin(), s.data.end());
  return out;
}

// A bench with drives from a PC98_DRIVES-style text in which "@" stands
// for the bench's temporary directory.
class Bench : public ::testing::Test {
 protected:
  void TearDown() override { pc98::disk_forget_images(); }

  void SetUp() override {
    dir = temp.path();
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "c");
  }

  // The TX5 session the tools run in: 20 lines and the toolkit's keys.
  void boot(std::string drives) {
    for (size_t at; (at = drives.find('@')) != std::string::npos;) drives.replace(at, 1, dir.string());
    ASSERT_TRUE(test::use_drives(drives));
    pc98::disk_forget_images();
    pc98::boot_for_test();
    auto recording = std::make_unique<RecordingFrontend>();
    fe = recording.get();
    pc98::machine().set_frontend(std::move(recording));
    scr_set_crt_mode(1);
    fkey_install();
  }

  // TX.ENV of drive A:'s root.
  fs::path env_path() const { return dir / "a" / "TX.ENV"; }
  // Where a program run by run_program keeps its settings when the drive it
  // starts from has no TX.ENV: the per-user directory under the bench's HOME.
  fs::path user_env_path() const { return dir / "home" / ".config" / "typrex5" / "TX.ENV"; }
  void write_env(const EnvRecord& r) { test::write_env(env_path(), r); }
  EnvRecord read_env() const { return test::read_env(env_path()); }
  // A record whose every byte is known, so that changes stand out.
  static EnvRecord patterned_env() {
    EnvRecord r{};
    auto* p = reinterpret_cast<uint8_t*>(&r);
    for (size_t i = 0; i < sizeof r; ++i) p[i] = static_cast<uint8_t>(0x30 + i % 40);
    for (auto* text : {&r.code_table_file, &r.work_drive, &r.editor_program, &r.count_list_file}) text->back() = '\0';
    r.format_volume = {};
    r.format_drive = 0;
    r.format_data_type = 0;
    r.copy_source_drive = 0;
    r.copy_dest_drive = 0;
    return r;
  }

  // Runs build/bin/<program> headless from a shell of its own (no parent
  // machine state, no TX5 variable, HOME the bench's home/) in the bench's
  // directory, with the key script (UTF-8) and the drives; answers the exit
  // status.  The screen dumps land in screen.txt.
  int run_program(const char* program, std::string drives, const std::string& script) {
    for (size_t at; (at = drives.find('@')) != std::string::npos;) drives.replace(at, 1, dir.string());
    const char* bin = std::getenv("SUITE_BIN");
    EXPECT_NE(bin, nullptr) << "SUITE_BIN names the programs' directory";
    if (!bin) return -1;
    write_bytes(dir / "keys.txt", std::vector<uint8_t>(script.begin(), script.end()));
    const std::string command = "cd " + quote(dir.string()) + " && env -u PC98_STATE -u TX5 -u XDG_CONFIG_HOME HOME=" +
                                quote((dir / "home").string()) +
                                " PC98_HEADLESS=1 PC98_KEYS=keys.txt"
                                " PC98_SCREEN=screen.txt PC98_DRIVES=" +
                                quote(drives) + " " + quote((fs::path(bin) / program).string()) + " 2>stderr.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string screen_dumps() const {
    auto bytes = read_bytes(dir / "screen.txt");
    return std::string(bytes.begin(), bytes.end());
  }
  static std::string quote(const std::string& s) { return test::shell_quoted(s); }

  test::TempDir temp{"floppytools"};
  fs::path dir;
  RecordingFrontend* fe = nullptr;
};

}  // namespace floppy_test
