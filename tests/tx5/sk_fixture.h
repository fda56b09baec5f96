// SK list tests: a scratch directory as drive A:, an SK floppy image made
// by the test as drive B: (a raw image whose cylinder 0 the test writes
// label by label), the machine booted for tests with TX5's retry dialog and
// TX5's state fresh.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/display/test_frontend.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"
#include "skfloppy/writer.h"
#include "tests/support/files.h"
#include "tests/support/recording_frontend.h"
#include "tests/support/vram.h"
#include "toolkit/disk_retry.h"
#include "toolkit/env.h"
#include "toolkit/screen.h"
#include "tx5/shell/tx5_state.h"
#include "tx5/skside/sk_list.h"

namespace sktest {

using test::RecordingFrontend;

inline constexpr size_t kRawBytes = 3328 + 153 * 6656;
using Image = std::array<uint8_t, skfloppy::kIndexImageBytes>;

class SkFloppyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp.path().string();
    image_path = temp / "VOL.IMG";
    skfloppy::fresh_volume(img, "VOL001");
  }
  void TearDown() override { skfloppy::set_disk_retry_handler(nullptr); }

  // A file label in slot s: extent begin..end (linear numbers), end of data
  // end + 1, date 26/12/22 unless given.
  void add_file(int s, const std::string& display, int begin, int end, int count = 0, const char* date = "261222") {
    auto name = skfloppy::sk_name_from_display(display);
    ASSERT_TRUE(name) << display;
    put_name(s, *name, begin, end, count, date);
  }
  // The ten name bytes exactly as given.
  void put_name(int s, const skfloppy::SkName& name, int begin, int end, int count = 0, const char* date = "261222") {
    skfloppy::LabelSlot slot(img, s);
    pc98::CalendarTime t{2026, 12, 22, 2, 0, 0, 0};
    skfloppy::build_file_label(slot, name, count, begin, end, t);
    slot.set_field(skfloppy::label::kDate, date);
  }
  // n files FILE0001.. in slots 0.., one sector each from 01001.
  void add_files(int n) {
    for (int i = 0; i < n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "FILE%04d", i + 1);
      add_file(i, name, 53 + i, 53 + i);
    }
  }

  // Writes the image file and boots: A: the directory, B: the floppy.
  void boot(bool read_only = false) {
    std::vector<uint8_t> raw(kRawBytes, 0);
    Image e = img;
    skfloppy::to_ebcdic(e);
    std::memcpy(raw.data(), e.data(), e.size());
    test::write_bytes(image_path, raw);
    if (read_only) ::chmod(image_path.c_str(), 0444);
    pc98::DriveMap map;
    map.drives.push_back({'A', pc98::DriveMapEntry::Kind::kDirectory, dir, 0x80});
    map.drives.push_back({'B', pc98::DriveMapEntry::Kind::kFloppy, image_path, 0x90});
    pc98::set_drive_map(std::move(map));
    pc98::disk_forget_images();
    pc98::boot_for_test();
    skfloppy::set_disk_retry_handler(disk_retry_dialog);
    auto recording = std::make_unique<RecordingFrontend>();
    recording->keep_screens = true;
    fe = recording.get();
    pc98::machine().set_frontend(std::move(recording));
    tx5() = Tx5State{};
    tx5().current_drive = 1;
    sk_list() = SkListState{};
    env_record().sk_list_header = 1;  // no converter runs unless a test asks
    ui_set_product(kProductBasic);
    scr_set_crt_mode(1);
    gfx_frame_mode();
    if (!read_only) skfloppy::ReadIndexCylinder(0x90);
  }

  // Cylinder 0 of the image file in readable form.
  Image on_floppy() const {
    std::ifstream in(image_path, std::ios::binary);
    Image back{};
    in.read(reinterpret_cast<char*>(back.data()), static_cast<std::streamsize>(back.size()));
    skfloppy::to_ascii(back);
    return back;
  }
  static std::string slot_text(const Image& image, int s, int offset, int length) {
    return std::string(reinterpret_cast<const char*>(image.data()) + skfloppy::slot_offset(s) + offset,
                       static_cast<size_t>(length));
  }
  static bool slot_zero(const Image& image, int s) {
    for (int i = 0; i < skfloppy::kRecordBytes; ++i)
      if (image[static_cast<size_t>(skfloppy::slot_offset(s) + i)] != 0) return false;
    return true;
  }

  test::TempDir temp{"tx5-sk"};
  std::string dir;
  std::string image_path;
  Image img{};
  RecordingFrontend* fe = nullptr;
  // Whether some message row shown while waiting began with text.
  bool shown_message(const std::string& text) const {
    for (const std::string& m : fe->rows)
      if (m.compare(0, text.size(), text) == 0) return true;
    return false;
  }
};

inline std::string row(int r, int first = 0, int count = 80) { return test::row_text(r, first, count); }

}  // namespace sktest
