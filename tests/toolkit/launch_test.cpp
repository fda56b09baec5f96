// Child programs, the DOS shell and the loader hand-off.
#include "toolkit/launch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "pc98/dos/critical_error.h"
#include "pc98/dos/dos.h"
#include "pc98/dos/exec.h"
#include "tests/support/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/keyboard.h"
#include "toolkit/message.h"
#include "toolkit/screen.h"

namespace {

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = temp.path();
    std::filesystem::create_directories(base / "a/WORK");
    ASSERT_TRUE(test::use_drives("A=" + (base / "a").string()));
    fe = &pc98::boot_for_test();
    pc98::set_critical_error_handler(nullptr);
    fkey_install();
  }
  std::string screen() {
    std::string all;
    for (int row = 0; row < 25; ++row) {
      std::string line = test::row_text(row);
      line.erase(line.find_last_not_of(' ') + 1);
      all += line + "\n";
    }
    return all;
  }
  test::TempDir temp{"launch-test"};
  std::filesystem::path base;
  pc98::TestFrontend* fe = nullptr;
};

TEST_F(LaunchTest, MissingProgramAsksAgainUntilTheUserGivesUp) {
  EXPECT_THROW(prog_launch(kSpawnWait, "NOSUCH.EXE", nullptr), pc98::KeysExhausted);
  EXPECT_NE(test::row_text(19).find("プログラムの実行ができません (NOSUCH.EXE) <ESC> 中止"), std::string::npos);
  fe->push({key::kRet, key::kEsc});  // one retry, then give up
  EXPECT_EQ(prog_launch(kSpawnWait, "NOSUCH.EXE", "ARG"), -1);
  EXPECT_TRUE(fe->keys.empty());
  fe->push(key::kEsc);
  EXPECT_EQ(prog_chain("NOSUCH.COM", nullptr), -1);
}

TEST_F(LaunchTest, ProgramsRunWithTheirArgumentsAndWait) {
  // A host program from PATH, with the DOS command tail split into words.
  ASSERT_EQ(pc98::dos_chdir("A:\\WORK"), 0);
  EXPECT_EQ(prog_launch(kSpawnWait, "TOUCH.EXE", "ONE.TXT  TWO.TXT"), 0);
  EXPECT_TRUE(std::filesystem::exists(base / "a/WORK/ONE.TXT"));
  EXPECT_TRUE(std::filesystem::exists(base / "a/WORK/TWO.TXT"));
  EXPECT_EQ(fe->suspends, 1);  // not a suite program: the terminal is handed over
  EXPECT_EQ(fe->resumes, 1);
  EXPECT_EQ(pc98::dos_spawn("false", nullptr), 1);
  EXPECT_EQ(pc98::dos_spawn("NOSUCH", nullptr), -1);
}

TEST_F(LaunchTest, ShellRunsTheCommandAndWaitsForAKey) {
  EXPECT_THROW(dos_shell("echo hello"), pc98::KeysExhausted);
  std::string shown = screen();
  EXPECT_NE(shown.find("A>echo hello\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nhello"), std::string::npos) << shown;
  EXPECT_NE(shown.find("何かキーを押してください."), std::string::npos) << shown;
  EXPECT_EQ(scr_line_count(), 25);
  // f･10 types EXIT and RET while the shell runs.
  const auto& table = pc98::state().keyboard.fkey_table;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&table[144]), 5), "EXIT\r");

  fe->push(key::kSpace);
  EXPECT_EQ(dos_shell("echo again"), 1);
  EXPECT_TRUE(fe->keys.empty());
  EXPECT_EQ(std::memcmp(table.data(), fkey_toolkit_table(), kFkeyTableSize), 0) << "the toolkit's keys are back";
  EXPECT_EQ(scr_line_count(), 20);
}

TEST_F(LaunchTest, InteractiveShellTellsHowToComeBack) {
  ui_set_product(kProductBasic);
  EXPECT_THROW(dos_shell(nullptr), pc98::KeysExhausted);
  EXPECT_NE(screen().find("f･10 を押すか、EXIT と入力すると、Typrex Ver 5.0  へ戻ります."), std::string::npos);
}

TEST_F(LaunchTest, TheEditorGetsTheFileAsItsOwnArgument) {
  // A host name full of shell syntax, seen under its alias.
  const std::string nasty = "it's $(touch PWNED) `x`;.txt";
  std::ofstream(base / "a" / nasty) << "content";
  std::vector<pc98::HostName> names;
  ASSERT_EQ(pc98::dos_list_host_directory((base / "a").string(), &names), 0);
  std::string alias;
  for (auto& n : names)
    if (n.host == nasty) alias = n.dos;
  ASSERT_FALSE(alias.empty());
  // The configured editor: a program on PATH, started without a shell.
  std::filesystem::create_directories(base / "bin");
  const auto editor = base / "bin" / "copyed";
  std::ofstream(editor) << "#!/bin/sh\ncat \"$1\" > COPY.TXT\n";
  std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", ((base / "bin").string() + ":" + path).c_str(), 1);
  int status = pc98::dos_run_editor("COPYED", ("A:\\" + alias).c_str());
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::read_file(base / "a/COPY.TXT"), "content");
  EXPECT_FALSE(std::filesystem::exists(base / "a/PWNED"));
  std::string out;
  EXPECT_EQ(pc98::dos_run_shell(("printf %s " + pc98::shell_quote(nasty)).c_str(), &out), 0);
  EXPECT_EQ(out, nasty);
}

// A host path names the editor as it is, case and all; one that cannot be
// started is a failure, not a quiet start of another editor.
TEST_F(LaunchTest, AnEditorNamedByHostPathRunsOrFails) {
  std::ofstream(base / "a/NOTE.TXT") << "x";
  std::filesystem::create_directories(base / "bin");
  const auto editor = base / "bin" / "MyEd";
  std::ofstream(editor) << "#!/bin/sh\necho \"$1\" > EDITED.TXT\n";
  std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
  setenv("VISUAL", "true", 1);
  EXPECT_EQ(pc98::dos_run_editor((editor.string() + " -n").c_str(), "A:\\NOTE.TXT"), 0);
  EXPECT_TRUE(std::filesystem::exists(base / "a/EDITED.TXT"));
  EXPECT_EQ(pc98::dos_run_editor((base / "bin/MYED").string().c_str(), "A:\\NOTE.TXT"), -1);
  unsetenv("VISUAL");
}

TEST_F(LaunchTest, NoLoaderOnTheHost) {
  EXPECT_EQ(loader_psp(), 0u);
  loader_run("true");  // goes to the command interpreter and comes back
  SUCCEED();
}

// The toolkit's drive-error handler on the DOS drives: the user is asked,
// and RET really tries again.
TEST_F(LaunchTest, DriveErrorsAskAndRetry) {
  // Every key read notes the message row: each one is a question asked.
  auto owned = std::make_unique<test::RecordingFrontend>(test::RecordingFrontend::Noted::kEveryRead);
  test::RecordingFrontend& prompting = *owned;
  pc98::machine().set_frontend(std::move(owned));
  pc98::set_critical_error_handler(drive_error_handler);

  // A: is missing until the user, asked, brings it back and presses RET.
  std::filesystem::rename(base / "a", base / "away");
  prompting.before_key = [&](size_t) { std::filesystem::rename(base / "away", base / "a"); };
  prompting.push(key::kRet);
  int h = 0;
  ASSERT_EQ(pc98::dos_create("A:\\BACK.TXT", 0, &h), 0);
  pc98::dos_close(h);
  ASSERT_EQ(prompting.rows.size(), 1u);
  EXPECT_NE(prompting.rows[0].find("DOS フロッピーをセットして下さい"), std::string::npos) << prompting.rows[0];
  EXPECT_NE(prompting.rows[0].find("A:"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(base / "a/BACK.TXT"));

  // A directory without write permission is a write-protected disk.
  prompting.before_key = nullptr;
  chmod((base / "a").c_str(), 0555);
  prompting.push({key::kRet, key::kEsc});  // one retry, then give up
  EXPECT_EQ(pc98::dos_create("A:\\NEW.TXT", 0, &h), pc98::dos_err::kWriteProtected);
  chmod((base / "a").c_str(), 0755);
  ASSERT_EQ(prompting.rows.size(), 3u);
  EXPECT_NE(prompting.rows[1].find("DOS ディスク書込み禁止"), std::string::npos) << prompting.rows[1];
  pc98::set_critical_error_handler(nullptr);
}

}  // namespace
