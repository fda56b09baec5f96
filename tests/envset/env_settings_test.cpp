/*
 * Runs the settings form in-process on scripted keys and checks what TX.ENV holds afterwards. A
 * test writes the file into the directory that serves as drive A:, queues keys on the frontend,
 * calls txenv_run() and reads the file back. The keys are queued first because the call returns
 * only once the form has ended. RET stores the record, while ESC leaves an existing file as it
 * was.
 */
#include "envset/env_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "tests/support/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/env.h"
#include "toolkit/keyboard.h"
#include "toolkit/line_edit.h"
#include "toolkit/screen.h"

namespace {

namespace fs = std::filesystem;

class TxenvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp.path();
    ::unsetenv("TX5");
    ASSERT_TRUE(test::use_drives("A=" + dir.string()));
    fe = &test::boot_tools();
    // The line editor's state outlives a test, so it is put back to its initial value here;
    // otherwise one test's editing could show in the next.
    edit_line() = EditLine{};
  }

  // A record with every field set: lower-case editor name, the formatter's
  // and copier's remembered values, colours 4 6 4 5 3.
  std::vector<uint8_t> sample_record() {
    EnvRecord r{};
    std::strcpy(r.code_table_file.data(), "SK78A.TBL");
    std::strcpy(r.work_drive.data(), "A:\\");
    std::strcpy(r.editor_program.data(), "mifes.exe");
    std::strcpy(r.count_list_file.data(), "A:\\TX5\\TXCNT.LST");
    r.list_format = 1;
    r.sort_key = 3;
    r.sort_descending = 1;
    r.sk_list_header = 1;
    r.colour_base1 = 4;
    r.colour_base2 = 6;
    r.colour_window = 4;
    r.colour_dos_select = 5;
    r.colour_sk_select = 3;
    r.format_drive = 2;
    std::strcpy(r.format_volume.data(), "VOL01");
    r.format_data_type = 5;
    r.copy_source_drive = 1;
    r.copy_dest_drive = 3;
    r.start_screen = 2;
    std::vector<uint8_t> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);
    return bytes;
  }
  void write_env(const std::vector<uint8_t>& bytes) { test::write_bytes(dir / "TX.ENV", bytes); }
  std::vector<uint8_t> read_env() { return test::read_bytes(dir / "TX.ENV"); }
  EnvRecord read_record() {
    EnvRecord r{};
    auto bytes = read_env();
    EXPECT_EQ(bytes.size(), sizeof r);
    // A short file fails the size check above but the test goes on, so the copy is bounded and the
    // missing fields stay zero.
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
  }

  test::TempDir temp{"txenv"};
  fs::path dir;
  pc98::TestFrontend* fe = nullptr;
};

TEST_F(TxenvTest, EscLeavesTxEnvUntouched) {
  auto original = sample_record();
  write_env(original);
  fe->push(key::kDown);  // to the work drive
  // The literal is split because a hex escape takes every hex digit that follows: "\x19c:" would
  // be read as the single escape \x19c.
  fe->type(
      "\x19"
      "c:");
  fe->push(key::kEsc);
  EXPECT_EQ(txenv_run(), 0);
  EXPECT_EQ(read_env(), original);
  EXPECT_EQ(test::row_text(0, 1, 8), "環境設定");
}

TEST_F(TxenvTest, RetWithoutChangesWritesTheSameRecord) {
  auto original = sample_record();
  write_env(original);
  fe->push(key::kRet);
  EXPECT_EQ(txenv_run(), 0);
  // Offsets 216-230
  // and the colour indexes pass through.
  EXPECT_EQ(read_env(), original);
}

TEST_F(TxenvTest, EditedFieldsAreUpperCasedAndChoicesStored) {
  write_env(sample_record());
  fe->push(key::kDown);  // work drive
  fe->type(
      "\x19"
      "b:");             // CTRL+Y empties the line
  fe->push(key::kDown);  // the editor
  fe->type(
      "\x19"
      "/usr/bin/vim -n");               // a host program keeps its case
  fe->push({key::kDown, key::kDown});   // past the count list file
  fe->push({key::kRight, key::kDown});  // list format 1 -> 2
  fe->push({key::kLeft, key::kRet});    // sort key 3 -> 2, accept
  EXPECT_EQ(txenv_run(), 0);
  EnvRecord r = read_record();
  EXPECT_STREQ(r.work_drive.data(), "B:");
  EXPECT_STREQ(r.editor_program.data(), "/usr/bin/vim -n");
  EXPECT_EQ(uint16_t{r.list_format}, 2);
  EXPECT_EQ(uint16_t{r.sort_key}, 2);
  EXPECT_EQ(uint16_t{r.colour_window}, 4);
  EXPECT_EQ(uint16_t{r.format_data_type}, 5);
  EXPECT_STREQ(r.format_volume.data(), "VOL01");
  EXPECT_EQ(uint16_t{r.start_screen}, 2);
}

TEST_F(TxenvTest, OutOfRangeChoiceIsOfferedAsTheFirstOption) {
  auto bytes = sample_record();
  // The four text fields before it take 49 bytes each, so 4 × 49 = 196 is the low byte of
  // list_format. The four DOWNs below only walk to that field; RET then stores the 0 that was
  // offered in place of 9.
  bytes[196] = 9;  // list_format
  write_env(bytes);
  fe->push({key::kDown, key::kDown, key::kDown, key::kDown, key::kRet});
  EXPECT_EQ(txenv_run(), 0);
  EXPECT_EQ(uint16_t{read_record().list_format}, 0);
}

TEST_F(TxenvTest, MissingFileIsAFirstRunWithTheDefaults) {
  fe->push(key::kEsc);  // the form, left as it is: no message came before it
  txenv_run();
  EnvRecord defaults{};
  // The file must exist even though the form was left with ESC. The expected bytes come from
  // env_defaults() itself, so the two checks at the end pin down actual default values.
  env_defaults(&defaults, env_dir());
  const auto* bytes = reinterpret_cast<const uint8_t*>(&defaults);
  EXPECT_EQ(read_env(), std::vector<uint8_t>(bytes, bytes + kEnvRecordSize));
  EXPECT_STREQ(defaults.code_table_file.data(), "SK78A.TBL");
  EXPECT_EQ(std::string(env_dir()) + "TXCNT.LST", defaults.count_list_file.data());
}

TEST_F(TxenvTest, ShortFileGivesEmptyFormAndStaysAsItWas) {
  // One byte less than the 233 of a full record, which is enough for the file to be refused. The
  // first key answers the message about it, and only the second reaches the form.
  write_env(std::vector<uint8_t>(232, 'x'));
  fe->push(key::kRet);  // the message
  fe->push(key::kEsc);  // the form
  txenv_run();
  EXPECT_EQ(read_env(), std::vector<uint8_t>(232, 'x'));
}

}  // namespace
