// TX5's start-up settings from TX.ENV and the command line.
#include "tx5/shell/startup_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "pc98/dos/critical_error.h"
#include "pc98/dos/dos.h"
#include "tests/support/fixture.h"
#include "toolkit/env.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "tx5/shell/tx5_state.h"

namespace {

// Drives TX5's start-up configuration through a real TX.ENV in a temporary directory mapped as
// drive A:. A test edits the fixture's record, start() writes it out, clears the global Tx5State
// and passes the arguments to tx5_apply_config, and the expectations then read that state or the
// palette. Both are global, so a test that applies settings twice has to reset what the first pass
// left. Cases with a damaged file write raw bytes instead of the record, and queue a key for the
// message beforehand.
class StartupConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = temp.path();
    for (const char* d : {"a/TX5", "b", "c"}) std::filesystem::create_directories(base / d);
    ASSERT_TRUE(
        test::use_drives("A=" + (base / "a").string() + " B=" + (base / "b").string() + " C=" + (base / "c").string()));
    fe = &pc98::boot_for_test();
    pc98::set_critical_error_handler(nullptr);
    // Names the same directory that save_record() reaches by its host path, a/TX5.
    setenv("TX5", "A:\\TX5\\", 1);
    tx5() = Tx5State{};
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.work_drive.data(), "A:\\");
    // 2 is also the sort order that a refused key falls back to, so a test of another order must
    // set its own value.
    record.sort_key = 2;
    record.colour_window = 4;
    gfx_frame_mode();
  }
  void TearDown() override { unsetenv("TX5"); }
  void save_record() { test::write_env(base / "a/TX5/TX.ENV", record); }
  // tx5_apply_config with the arguments after the program name.
  void start(std::initializer_list<const char*> args) {
    save_record();
    tx5() = Tx5State{};
    std::vector<std::string> words = {"tx5"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once words is complete, because growing the vector could move the
    // strings and leave earlier pointers dangling.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    tx5_apply_config(static_cast<int>(words.size()), argv.data());
  }
  test::TempDir temp{"tx5-config"};
  std::filesystem::path base;
  pc98::TestFrontend* fe = nullptr;
  EnvRecord record{};
};

TEST_F(StartupConfigTest, StartScreenAndOptions) {
  // Drive 0 is A:, which the rows for z: and 1: expect as their fallback.
  pc98::dos_set_default_drive(0);
  struct Case {
    uint16_t start_screen;
    std::vector<const char*> args;
    // The preselected drive is a letter or 0, while the current drive counts from 0: c:\work gives
    // 'C' and 2. Arguments act in order: after "b:", "/o" clears the preselection and brings the
    // title back, but the current drive stays 1.
    int preselected, current, direct, title;
  } cases[] = {
      {0, {}, 0, 0, 0, 1},           {1, {}, 'A', 0, 1, 0},
      {2, {}, 0, 0, 0, 0},           {9, {}, 0, 0, 0, 1},  // out of range: the opening title, as by default
      {2, {"/o"}, 0, 0, 0, 1},       {0, {"/D"}, 0, 0, 0, 0},
      {1, {"-d"}, 0, 0, 0, 0},       {2, {"/x"}, 0, 0, 0, 0},
      {0, {"b:"}, 'B', 1, 1, 0},     {0, {"c:\\work"}, 'C', 2, 1, 0},
      {0, {"z:"}, 'A', 0, 1, 0},  // no such drive: the DOS default drive
      {0, {"1:"}, 'A', 0, 1, 0},     {0, {"/o", "b:"}, 'B', 1, 1, 0},
      {0, {"b:", "/o"}, 0, 1, 0, 1}, {0, {"/", "x", "bb"}, 0, 0, 0, 1},
  };
  // Repeats the steps of start(), whose initializer_list parameter cannot be filled from a vector.
  for (auto& c : cases) {
    record.start_screen = c.start_screen;
    save_record();
    tx5() = Tx5State{};
    std::vector<std::string> words = {"tx5"};
    for (auto* a : c.args) words.push_back(a);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    tx5_apply_config(static_cast<int>(words.size()), argv.data());
    std::string what = std::to_string(c.start_screen) + (c.args.empty() ? "" : std::string(" ") + c.args[0]);
    EXPECT_EQ(tx5().preselected_drive, c.preselected) << what;
    EXPECT_EQ(tx5().current_drive, c.current) << what;
    EXPECT_EQ(tx5().direct_entry, c.direct) << what;
    EXPECT_EQ(tx5().title_pending, c.title) << what;
  }
}

TEST_F(StartupConfigTest, ValuesOutOfRangeKeepTheDefaults) {
  // Values that are accepted, to contrast with the refused ones below: list format 2 passes where
  // 3 does not. The lower-case drive letter comes out as B: in both work file names.
  record.list_format = 2;
  record.sort_key = 4;
  record.sort_descending = 1;
  std::strcpy(record.work_drive.data(), "b:\\");
  start({});
  EXPECT_EQ(tx5().dos_list_format, 2);
  EXPECT_EQ(tx5().sk_list_format, 2);
  EXPECT_EQ(tx5().sort_order, 4);
  EXPECT_EQ(tx5().sort_descending, 1);
  EXPECT_STREQ(tx5().sk_work_file.data(), "B:\\SKTEMP.");
  EXPECT_STREQ(tx5().sk_count_file.data(), "B:\\SKCTEMP.");

  // Each field now falls back separately: format 0, sort order 2, ascending, and drive A: because
  // 1 is no drive letter.
  record.list_format = 3;
  record.sort_key = 0xFFFF;
  record.sort_descending = 2;
  std::strcpy(record.work_drive.data(), "1:\\");
  start({});
  EXPECT_EQ(tx5().dos_list_format, 0);
  EXPECT_EQ(tx5().sk_list_format, 0);
  EXPECT_EQ(tx5().sort_order, 2);
  EXPECT_EQ(tx5().sort_descending, 0);
  EXPECT_STREQ(tx5().sk_work_file.data(), "A:\\SKTEMP.");
}

TEST_F(StartupConfigTest, WindowColourOnPaletteEntries8To15) {
  const auto& palette = pc98::state().graphics.palette;
  record.colour_window = 2;  // magenta
  start({});
  // Colours are green, red, blue from the high digit down, so magenta is 0x0FF and the cyan below
  // is 0xF0F.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(palette[static_cast<size_t>(i)], i < 8 ? 0x000 : 0x0FF) << i;
  // Puts the frame's cyan back; otherwise the magenta would still be there when the refused colour
  // is checked.
  gfx_frame_mode();
  record.colour_window = 7;  // out of range: the cyan of the frame set-up stays
  start({});
  EXPECT_EQ(palette[8], 0xF0F);
  EXPECT_EQ(window_colour_of(0), 0x00Fu);
  EXPECT_EQ(window_colour_of(6), 0xFFFu);
  EXPECT_EQ(window_colour_of(7), 0u);
}

TEST_F(StartupConfigTest, UnreadableEnvKeepsDefaultsAndIgnoresTheCommandLine) {
  std::ofstream(base / "a/TX5/TX.ENV", std::ios::binary) << std::string(232, '\0');  // one byte short
  tx5() = Tx5State{};
  fe->push(key::kRet);  // "環境ファイルが読み込めません"
  std::string b = "b:";
  char* argv[] = {b.data(), b.data(), nullptr};
  tx5_apply_config(2, argv);
  // An empty queue shows that the message appeared and took the key.
  EXPECT_TRUE(fe->keys.empty());
  EXPECT_EQ(tx5().preselected_drive, 0);
  EXPECT_EQ(tx5().title_pending, 1);
  EXPECT_EQ(tx5().sort_order, 2);
  EXPECT_STREQ(tx5().sk_work_file.data(), "A:\\SKTEMP.");
}

TEST_F(StartupConfigTest, AfterTxenvTheListSettingsOnlyWhenTheFileWasRead) {
  start({});
  record.list_format = 1;
  record.sort_key = 3;
  record.sort_descending = 1;
  record.start_screen = 2;
  save_record();
  // Start screen 2 would clear this flag at start-up, so its staying 1 shows that the reload
  // leaves it alone.
  tx5().title_pending = 1;
  EXPECT_EQ(tx5_reload_config(), 1);
  EXPECT_EQ(tx5().dos_list_format, 1);
  EXPECT_EQ(tx5().sk_list_format, 1);
  EXPECT_EQ(tx5().sort_order, 3);
  EXPECT_EQ(tx5().sort_descending, 1);
  EXPECT_EQ(tx5().title_pending, 1);  // the start screen is taken at start-up only
  // A short file: nothing is taken over.
  std::ofstream(base / "a/TX5/TX.ENV", std::ios::binary) << std::string(100, '\2');
  fe->push(key::kRet);
  EXPECT_EQ(tx5_reload_config(), 0);
  // 1 and 3 come from the successful reload, not from the defaults 0 and 2, so a failed reload
  // does not reset the settings either.
  EXPECT_EQ(tx5().dos_list_format, 1);
  EXPECT_EQ(tx5().sort_order, 3);
}

}  // namespace
