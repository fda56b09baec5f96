// The first run of tx5 as a new user has it: an empty directory, an empty
// home, no TX5 and no drive map.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

class FirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    base = temp.path();
    fs::create_directories(base / "run");
    fs::create_directories(base / "home");
    fs::create_directories(base / "tmp");
  }
  // tx5 in run/ with the keys and arguments; the exit status.
  int run(const std::string& keys, const std::string& arguments = "") {
    const char* bin = std::getenv("SUITE_BIN");
    if (!bin) ADD_FAILURE() << "SUITE_BIN is not set";
    test::write_file(base / "keys", keys);
    const std::string command =
        "cd " + test::shell_quoted((base / "run").string()) +
        " && env -u PC98_STATE -u PC98_DRIVES -u TX5 -u XDG_CONFIG_HOME -u XDG_RUNTIME_DIR HOME=" +
        test::shell_quoted((base / "home").string()) + " TMPDIR=" + test::shell_quoted((base / "tmp").string()) +
        " PC98_HEADLESS=1 PC98_KEYS=../keys" + " PC98_SCREEN=../screen " +
        test::shell_quoted(std::string(bin ? bin : "") + "/tx5") + " " + arguments + " 2>../stderr";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  test::TempDir temp{"first-run"};
  fs::path base;
};

TEST_F(FirstRun, ReachesTheDriveSelectionWithANewTxEnvInTheUsersConfiguration) {
  run("<DUMP>");
  const std::string screen = test::read_file(base / "screen");
  EXPECT_NE(screen.find(utf8(u8"ドライブ指定")), std::string::npos) << screen;
  // The per-user directory is the drive after A:, the current directory.
  EXPECT_NE(screen.find(utf8(u8"ドライブ名 : A:  B:")), std::string::npos) << screen;
  EXPECT_EQ(screen.find(utf8(u8"環境ファイル")), std::string::npos) << screen;
  const fs::path env = base / "home" / ".config" / "typrex5" / "TX.ENV";
  EXPECT_EQ(test::read_env(env).sort_key, 2);
  const std::string note = test::read_file(base / "stderr");
  EXPECT_NE(note.find(utf8(u8"TX.ENV を既定の設定で作成しました: B:\\TX.ENV (")), std::string::npos) << note;
  EXPECT_TRUE(fs::is_empty(base / "run"));  // nothing left in the user's directory

  // The second run reads it and says nothing more.
  run("<DUMP>");
  EXPECT_EQ(test::read_file(base / "stderr").find("TX.ENV"), std::string::npos);
}

}  // namespace

namespace {

// The menu on a fresh installation: an empty one to fill in, and the notes
// of the run are the file manager's alone, said once.
TEST_F(FirstRun, TheMenuStartsEmptyWithoutAMenuFile) {
  EXPECT_EQ(run("M<DUMP><F10>"), 0);
  const std::string screen = test::read_file(base / "screen");
  EXPECT_NE(screen.find(utf8(u8"アプリケーション実行メニュー")), std::string::npos) << screen;
  EXPECT_EQ(screen.find(utf8(u8"読み込めません")), std::string::npos) << screen;
  const std::string note = test::read_file(base / "stderr");
  EXPECT_EQ(note, utf8(u8"TX.ENV を既定の設定で作成しました: B:\\TX.ENV (") +
                      (base / "home" / ".config" / "typrex5" / "TX.ENV").string() + ")\n");
  EXPECT_EQ(run("M<F10>"), 0);
  EXPECT_EQ(test::read_file(base / "stderr"), "");
}

}  // namespace

namespace {

// An image named on the command line goes into a floppy drive of its own,
// where the drive selection starts; the SK list's work file does not stay
// behind in the current directory.  An unknown option is a usage error.
TEST_F(FirstRun, AnImageArgumentOpensInAFloppyDriveAndNoWorkFileStays) {
  const std::string skdisk = std::string(std::getenv("SUITE_BIN") ? std::getenv("SUITE_BIN") : "") + "/skdisk";
  const fs::path image = base / "run" / "vol.d88";
  ASSERT_EQ(
      std::system((test::shell_quoted(skdisk) + " mkfs " + test::shell_quoted(image.string()) + " -V VOL001 >/dev/null")
                      .c_str()),
      0);
  const fs::path text = base / "in.txt";
  test::write_file(text, "hello\n");
  ASSERT_EQ(std::system((test::shell_quoted(skdisk) + " put " + test::shell_quoted(image.string()) + " " +
                         test::shell_quoted(text.string()) + " HELLO-01 >/dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_EQ(run("<RET><DUMP><ESC><F10>", "vol.d88"), 0) << test::read_file(base / "stderr");
  const std::string screen = test::read_file(base / "screen");
  EXPECT_NE(screen.find("VOL001"), std::string::npos) << screen;
  EXPECT_NE(screen.find("HELLO"), std::string::npos) << screen;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(base / "run")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"vol.d88"});

  EXPECT_EQ(run("<F10>", "--frob"), 2);
  EXPECT_NE(test::read_file(base / "stderr").find("unknown option --frob"), std::string::npos);
  EXPECT_EQ(run("<F10>", "missing.d88"), 2);
}

}  // namespace

namespace {

// The programs TX5 starts take the next keys of its script: TXPC2SK's
// question about a label of the same name is answered from it.
TEST_F(FirstRun, AChildProgramAnswersFromTheSameScript) {
  const std::string skdisk = std::string(std::getenv("SUITE_BIN") ? std::getenv("SUITE_BIN") : "") + "/skdisk";
  ASSERT_EQ(std::system((test::shell_quoted(skdisk) + " mkfs " +
                         test::shell_quoted((base / "run" / "vol.d88").string()) + " >/dev/null")
                            .c_str()),
            0);
  test::write_file(base / "run" / "A.TXT", "hello\r\n");
  // A:'s list, A.TXT to B: twice; the second time TXPC2SK asks, and RET
  // overwrites.
  const std::string to_b = "<F10><RIGHT><RET><RET>";
  EXPECT_EQ(run("<LEFT><RET><RET>" + to_b + "<RET>" + to_b + "<DUMP><RET><RET><ESC><ESC><F10>", "vol.d88"), 0)
      << test::read_file(base / "stderr");
  const std::string screen = test::read_file(base / "screen");
  const size_t question = screen.find("<DUMP> in txpc2sk");
  ASSERT_NE(question, std::string::npos) << screen;
  EXPECT_NE(screen.find(utf8(u8"同名のレーベルがあります"), question), std::string::npos) << screen;
  EXPECT_EQ(test::read_file(base / "stderr").find("key script ended"), std::string::npos);
}

}  // namespace
