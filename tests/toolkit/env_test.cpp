// TX.ENV: its directory, loading and saving the record.
#include "toolkit/env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/core/suite_files.h"
#include "pc98/display/test_frontend.h"
#include "pc98/dos/critical_error.h"
#include "pc98/dos/dos.h"
#include "tests/support/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/keyboard.h"

namespace {

// The notes on stderr are the host's UTF-8.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

class EnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = temp.path();
    for (const char* d : {"a/TX5", "b", "c/TOOLS/TX5"}) std::filesystem::create_directories(base / d);
    ASSERT_TRUE(
        test::use_drives("A=" + (base / "a").string() + " B=" + (base / "b").string() + " C=" + (base / "c").string()));
    fe = &pc98::boot_for_test();
    pc98::set_critical_error_handler(nullptr);
    unsetenv("TX5");
  }
  void TearDown() override { unsetenv("TX5"); }
  void write_env(const std::string& rel, size_t size, char fill = 'x') {
    test::write_file(base / rel, std::string(size, fill));
  }
  std::string read(const std::string& rel) { return test::read_file(base / rel); }
  test::TempDir temp{"env-test"};
  std::filesystem::path base;
  pc98::TestFrontend* fe = nullptr;
};

TEST_F(EnvTest, DirectoryFromTx5OrTheCurrentDirectory) {
  struct Case {
    const char* tx5;  // nullptr: unset
    const char* file;
  } cases[] = {
      {"a:\\tx5", "A:\\TX5\\TX.ENV"},
      {"A:\\TX5\\", "A:\\TX5\\TX.ENV"},
      {"c:\\tools\\tx5 extra", "C:\\TOOLS\\TX5\\TX.ENV"},
      {"B:\\", "B:\\TX.ENV"},
      {nullptr, "B:\\TX.ENV"},  // the root of the current drive B:
  };
  pc98::dos_set_default_drive(1);
  for (auto& c : cases) {
    if (c.tx5)
      setenv("TX5", c.tx5, 1);
    else
      unsetenv("TX5");
    env_load();  // a missing file is made, without a message
    EXPECT_STREQ(env_file_name(), c.file) << (c.tx5 ? c.tx5 : "unset");
  }
  // Without TX5 the current directory of the current drive.
  unsetenv("TX5");
  ASSERT_EQ(pc98::dos_chdir("A:\\TX5"), 0);
  pc98::dos_set_default_drive(0);
  write_env("a/TX5/TX.ENV", 233);
  EXPECT_EQ(env_load(), 1);
  EXPECT_STREQ(env_dir(), "A:\\TX5\\");
}

TEST_F(EnvTest, MissingFileIsAFirstRunWithTheDefaultsWrittenDown) {
  setenv("TX5", "A:\\TX5", 1);
  pc98::print_exit_notes();  // nothing left from earlier tests
  EXPECT_EQ(env_load(), 1);
  EXPECT_EQ(test::row_text(19).find("環境ファイル"), std::string::npos);  // no message, no key asked
  EnvRecord defaults{};
  env_defaults(&defaults, "A:\\TX5\\");
  const std::string expected(reinterpret_cast<const char*>(&defaults), kEnvRecordSize);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&env_record()), kEnvRecordSize), expected);
  EXPECT_EQ(read("a/TX5/TX.ENV"), expected);
  EXPECT_STREQ(defaults.count_list_file.data(), "A:\\TX5\\TXCNT.LST");
  EXPECT_EQ(uint16_t{defaults.sort_key}, 2);
  testing::internal::CaptureStderr();
  pc98::print_exit_notes();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            utf8(u8"TX.ENV を既定の設定で作成しました: A:\\TX5\\TX.ENV (") + (base / "a/TX5/TX.ENV").string() + ")\n");
  // The file the user changes afterwards is the one read, never replaced.
  write_env("a/TX5/TX.ENV", 233, 'u');
  EXPECT_EQ(env_load(), 1);
  EXPECT_EQ(read("a/TX5/TX.ENV"), std::string(233, 'u'));
  EXPECT_EQ(env_record().code_table_file[0], 'u');
}

TEST_F(EnvTest, FirstRunWhereNoFileCanBeMadeGoesOnWithTheDefaults) {
  setenv("TX5", "A:\\NO\\SUCH", 1);
  EXPECT_EQ(env_load(), 1);
  EXPECT_EQ(test::row_text(19).find("環境ファイル"), std::string::npos);  // no message, no key asked
  EXPECT_STREQ(env_record().code_table_file.data(), "SK78A.TBL");
  EXPECT_FALSE(std::filesystem::exists(base / "a/NO"));
  testing::internal::CaptureStderr();
  pc98::print_exit_notes();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            utf8(u8"A:\\NO\\SUCH\\TX.ENV が作成できません. 既定の設定で続けます\n"));
}

TEST_F(EnvTest, LoadNeedsTheWholeRecord) {
  setenv("TX5", "A:\\TX5", 1);
  write_env("a/TX5/TX.ENV", 232);
  EXPECT_THROW(env_load(), pc98::KeysExhausted);  // waits on the message
  EXPECT_NE(test::row_text(19).find("環境ファイルが読み込めません"), std::string::npos);
  fe->push(key::kEsc);
  EXPECT_EQ(env_load(), 0);
  // A longer file gives its first 233 bytes.
  std::string data(300, 'z');
  for (size_t i = 0; i < 233; ++i) data[i] = static_cast<char>('a' + i % 26);
  std::ofstream(base / "a/TX5/TX.ENV", std::ios::binary) << data;
  ASSERT_EQ(env_load(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&env_record()), 20), data.substr(0, 20));
  const uint16_t start_screen = env_record().start_screen;  // a packed field
  EXPECT_EQ(start_screen, uint16_t('x' | 'y' << 8));
  // Each string field ends inside its field whatever the file held.
  EXPECT_EQ(env_record().code_table_file[48], 0);
  EXPECT_EQ(env_record().work_drive[48], 0);
  EXPECT_EQ(env_record().editor_program[48], 0);
  EXPECT_EQ(env_record().count_list_file[48], 0);
  EXPECT_EQ(env_record().format_volume[6], 0);
}

TEST_F(EnvTest, SaveWritesTheWholeRecordAndKeepsUnknownFields) {
  setenv("TX5", "A:\\TX5\\", 1);
  std::string data(233, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::ofstream(base / "a/TX5/TX.ENV", std::ios::binary) << data;
  ASSERT_EQ(env_load(), 1);
  env_record().format_drive = 3;
  ASSERT_EQ(env_save(), 1);
  // The same record but for the field changed and the forced ends of the
  // string fields.
  std::string want = data;
  for (size_t end : {48, 97, 146, 195, 224}) want[end] = 0;
  want[216] = 3;
  want[217] = 0;
  EXPECT_EQ(read("a/TX5/TX.ENV"), want);
  EXPECT_FALSE(std::filesystem::exists(base / "a/TX5/TX.$$$"));
}

TEST_F(EnvTest, ALoadRemovesWhatAKilledSaveLeft) {
  setenv("TX5", "A:\\TX5\\", 1);
  std::ofstream(base / "a/TX5/TX.ENV", std::ios::binary) << std::string(233, 0);
  // A save killed before its rename, long ago; and another program's menu
  // save in progress this moment.
  std::ofstream(base / "a/TX5/TX.$$$", std::ios::binary) << std::string(100, 0);
  const struct timespec year_2000[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (base / "a/TX5/TX.$$$").c_str(), year_2000, 0), 0);
  std::ofstream(base / "a/TX5/TXMENU.$$$") << "half";
  ASSERT_EQ(env_load(), 1);
  EXPECT_FALSE(std::filesystem::exists(base / "a/TX5/TX.$$$"));
  EXPECT_TRUE(std::filesystem::exists(base / "a/TX5/TXMENU.$$$"));
}

TEST_F(EnvTest, SaveCreatesAMissingFile) {
  setenv("TX5", "B:\\", 1);
  std::memset(&env_record(), 0, sizeof(EnvRecord));
  std::strcpy(env_record().code_table_file.data(), "SK78A.TBL");
  ASSERT_EQ(env_save(), 1);
  std::string back = read("b/TX.ENV");
  ASSERT_EQ(back.size(), 233u);
  EXPECT_EQ(back.substr(0, 10), std::string("SK78A.TBL\0", 10));
}

TEST_F(EnvTest, FailedSaveLeavesTheOldFile) {
  setenv("TX5", "A:\\TX5\\", 1);
  write_env("a/TX5/TX.ENV", 233, 'o');
  ASSERT_EQ(env_load(), 1);
  env_record().format_drive = 5;
  chmod((base / "a/TX5").c_str(), 0555);  // nothing can be written there
  fe->push(key::kRet);
  EXPECT_EQ(env_save(), 0);
  EXPECT_EQ(read("a/TX5/TX.ENV"), std::string(233, 'o'));
  // A drive that does not exist.
  setenv("TX5", "Q:\\TX5", 1);
  fe->push(key::kRet);
  EXPECT_EQ(env_save(), 0);
  // A directory longer than env_dir holds names no file at all.
  setenv("TX5", ("A:\\" + std::string(90, 'D')).c_str(), 1);
  fe->push({key::kRet, key::kRet});
  EXPECT_EQ(env_load(), 0);
  EXPECT_EQ(env_save(), 0);
  EXPECT_LE(std::string(env_dir()).size(), 80u);
}

TEST_F(EnvTest, Tx5WithKanjiIsAShiftJisPath) {
  std::filesystem::create_directories(base / reinterpret_cast<const char*>(u8"a/設定"));
  setenv("TX5", reinterpret_cast<const char*>(u8"a:\\設定"), 1);
  write_env(reinterpret_cast<const char*>(u8"a/設定/TX.ENV"), 233);
  EXPECT_EQ(env_load(), 1);
  EXPECT_STREQ(env_dir(), "A:\\設定\\");
}

}  // namespace
