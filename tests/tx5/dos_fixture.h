// A DOS side on host directories made by the test: A: and B: map one
// directory, C: another; the machine is the in-memory test machine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "pc98/dos/dos.h"
#include "tests/support/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "tx5/shell/dos_side.h"

namespace test {

class DosSideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.path();
    a = root / "a";
    c = root / "c";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(c);
    boot("A=" + a.string() + " B=" + a.string() + " C=" + c.string());
  }
  // A fresh test machine over the drives of map_text.
  void boot(const std::string& map_text) {
    ASSERT_TRUE(use_drives(map_text));
    pc98::boot_for_test();
    // Polls that take a queued key note the message row too.
    auto recording = std::make_unique<RecordingFrontend>(RecordingFrontend::Noted::kQueuedKeys);
    fe = recording.get();
    pc98::machine().set_frontend(std::move(recording));
    tx5() = Tx5State{};
    dos_side() = DosSideState{};
    ui_set_product(kProductBasic);
    scr_set_crt_mode(1);
    gfx_frame_mode();
  }
  // Host paths below A: (UTF-8, "/"-separated).
  void dir(const std::string& rel) { std::filesystem::create_directories(a / rel); }
  void file(const std::string& rel, const std::string& bytes, const std::filesystem::path& base = {}) {
    write_file((base.empty() ? a : base) / rel, bytes);
  }
  std::string read(const std::filesystem::path& p) { return read_file(p); }
  void set_time(const char* dos_path, int year, int month, int day, int hour, int minute) {
    int h = -1;
    ASSERT_EQ(pc98::dos_open(dos_path, pc98::kOpenReadWrite, &h), 0) << dos_path;
    pc98::dos_set_file_time(h, pc98::dos_pack_time(year, month, day, hour, minute, 0));
    pc98::dos_close(h);
  }
  void keys(std::initializer_list<KeyCode> list) { fe->push(list); }
  static KeyCode ch(char c) { return pc98::key::key_of_char(c); }

  TempDir temp{"tx5-dos"};
  std::filesystem::path root, a, c;
  RecordingFrontend* fe = nullptr;
};

}  // namespace test
