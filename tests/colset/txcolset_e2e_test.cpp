// TXCOLSET run headless in a directory with a stand-in TXCOLOR.COM.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::shell_quoted;

// The signature sits at 38 and a table of 188 zeros at 46, so each entry starts as "no change".
// The 0x90 bytes around them reveal a write outside the table.
std::string stand_in() {
  std::string b(300, '\x90');
  std::memcpy(b.data() + 38, "tbltopid", 8);
  std::memset(b.data() + 46, 0, 188);
  return b;
}

class TxcolsetRun : public ::testing::Test {
 protected:
  // Needs SUITE_BIN to name the directory of the built programs; without it, or without txcolset
  // there, the tests are skipped rather than failed.
  void SetUp() override {
    const char* bin = std::getenv("SUITE_BIN");
    if (!bin || !fs::exists(fs::path(bin) / "txcolset")) GTEST_SKIP() << "txcolset not built";
    program = fs::path(bin) / "txcolset";
    work = temp.path();
    fs::create_directories(work / "tmp");
  }
  // Runs the program with the script as its keys and answers its exit status, or -1 when the shell
  // did not exit normally. The cd matters: the program looks for TXCOLOR.COM in the current
  // directory, and the key, screen and tmp names are relative to it.
  int run(const std::string& script) {
    std::ofstream(work / "keys", std::ios::binary) << script;
    std::string command = "cd " + shell_quoted(work.string()) +
                          " && env -u PC98_STATE -u TX5 PC98_HEADLESS=1 TMPDIR=tmp" +
                          " PC98_KEYS=keys PC98_SCREEN=screen.txt PC98_DRIVES=" + shell_quoted("A=" + work.string()) +
                          " " + shell_quoted(program.string()) + " >stdout.txt 2>stderr.txt";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void write_com(const std::string& bytes) { std::ofstream(work / "TXCOLOR.COM", std::ios::binary) << bytes; }
  std::string com() { return read_file(work / "TXCOLOR.COM"); }
  std::string out() { return read_file(work / "stdout.txt"); }

  test::TempDir temp{"txcolset-run"};
  fs::path program, work;
};

TEST_F(TxcolsetRun, MissingFileOrWrongVersionEndWith255) {
  EXPECT_EQ(run(""), 255);
  EXPECT_NE(out().find("カレントディレクトリに TXCOLOR.COM がありません."), std::string::npos) << out();
  std::string wrong = stand_in();
  // Byte 43 is the sixth of the signature, the "p" of "tbltop".
  wrong[43] = 'X';
  write_com(wrong);
  EXPECT_EQ(run(""), 255);
  EXPECT_NE(out().find("TXCOLOR.COM のバージョンが違います."), std::string::npos) << out();
  EXPECT_EQ(com(), wrong);
}

TEST_F(TxcolsetRun, SaveWritesTheEditedByteAndQuitWritesNothing) {
  write_com(stand_in());
  // Entry 1: colour 水, style 点滅; f･10 and RET save.
  EXPECT_EQ(run("<RIGHT><RET><RIGHT><RIGHT><RIGHT><RIGHT><RIGHT><DOWN><RIGHT><RIGHT><RET><F10><RET>"), 0)
      << read_file(work / "stderr.txt");
  std::string expected = stand_in();
  // Entry 1 lies at 46 + 1 = 47; 0xA3 is colour 5 with blink.
  expected[47] = '\xA3';
  EXPECT_EQ(com(), expected);
  EXPECT_FALSE(fs::exists(work / "TXCOLOR.$$$"));
  // The same edit, then f･9: the file stays.
  EXPECT_EQ(run("<RET><RIGHT><RET><F9><RET>"), 0);
  EXPECT_EQ(com(), expected);
}

TEST_F(TxcolsetRun, AFailedWriteEndsWith255AndKeepsTheFile) {
  write_com(stand_in());
  fs::create_directory(work / "TXCOLOR.$$$");  // the replacing file cannot be made
  EXPECT_EQ(run("<RET><RIGHT><RET><F10><RET>"), 255);
  EXPECT_NE(out().find("TXCOLOR.COM に書き込めません."), std::string::npos) << out();
  EXPECT_EQ(com(), stand_in());
}

}  // namespace
