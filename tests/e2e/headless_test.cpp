// Headless runs of the demo program: key scripts from a file or standard
// input, shared with a child program, screen dumps, and the end of the keys.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

using test::read_file;
std::string sh_quote(const std::string& s) { return test::shell_quoted(s); }

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp.path();
    fs::create_directories(dir / "tmp");
  }

  // Runs the demo with the script (u8 text) as PC98_KEYS, or on standard
  // input; answers the exit status.
  int run(const char8_t* script, bool on_stdin = false) {
    std::ofstream(dir / "keys", std::ios::binary) << reinterpret_cast<const char*>(script);
    std::string command =
        "cd " + sh_quote(dir.string()) + " && env -u PC98_STATE PC98_HEADLESS=1 PC98_SCREEN=screen.txt TMPDIR=tmp ";
    if (!on_stdin) command += "PC98_KEYS=keys ";
    command += "timeout 20 " + sh_quote(PC98DEMO);
    if (on_stdin) command += " < keys";
    command += " 2> stderr.txt";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string dump() { return read_file(dir / "screen.txt"); }
  std::string errors() { return read_file(dir / "stderr.txt"); }

  test::TempDir temp{"pc98-headless"};
  fs::path dir;
};

std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST_F(Headless, DumpsOnRequestAndAtTheEnd) {
  EXPECT_EQ(run(u8"ab\n<DUMP><F10>"), 0);
  std::string text = dump();
  EXPECT_EQ(text.rfind("==== dump 1: <DUMP> in pc98demo ====\n", 0), 0u) << text;
  EXPECT_NE(text.find(u8s(u8" 表示の試験") + std::string(54, ' ') + "Typrex Ver 5.0\n"), std::string::npos);
  EXPECT_NE(text.find(u8s(u8"   ┌───")), std::string::npos);
  EXPECT_NE(text.find(u8s(u8"   │漢字とｶﾅの表示")), std::string::npos);
  EXPECT_NE(text.find("    KEY 2D62\n"), std::string::npos);
  EXPECT_NE(text.find("==== dump 2: end of pc98demo ====\n"), std::string::npos);
  EXPECT_EQ(errors(), "");
}

TEST_F(Headless, EndOfTheKeysEndsTheProgram) {
  EXPECT_EQ(run(u8"a"), 3);
  EXPECT_NE(errors().find("pc98: key script ended"), std::string::npos);
  std::string text = dump();
  EXPECT_NE(text.find("==== dump 1: key script ended in pc98demo ====\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    KEY 1D61\n"), std::string::npos);
  EXPECT_EQ(text.find("end of"), std::string::npos);  // one dump only
}

TEST_F(Headless, ChildTakesTheNextKeysFromStandardInput) {
  // 'c' starts the child, which reads 'x'; the parent goes on with 'y'.
  EXPECT_EQ(run(u8"c<C-x>y<SHIFT><DUMP></SHIFT><F10>", true), 0);
  std::string text = dump();
  size_t last = text.find("<DUMP> in pc98demo");
  ASSERT_NE(last, std::string::npos) << text;
  std::string screen = text.substr(last);
  EXPECT_NE(screen.find(u8s(u8"  子プログラム  CHILD 2A18\n")), std::string::npos) << screen;
  EXPECT_NE(screen.find("    KEY 1579\n"), std::string::npos);
  EXPECT_NE(text.find("end of pc98demo"), std::string::npos);  // the child's end comes first
  EXPECT_LT(text.find("end of pc98demo"), last);
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the copy of standard input is left behind";
}

TEST_F(Headless, OverlaidProgramGoesOnWithTheScript) {
  EXPECT_EQ(run(u8"ao", true), 3);  // the fresh copy finds no keys left
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the copy of standard input is left behind";
  EXPECT_EQ(run(u8"aob<DUMP><F10>"), 0);
  std::string text = dump();
  EXPECT_NE(text.find("    KEY 2D62\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("KEY 1D61"), std::string::npos);  // the new image starts with a blank screen
}

TEST_F(Headless, ModifierStateReachesTheProgram) {
  EXPECT_EQ(run(u8"<SHIFT>a<DUMP></SHIFT><F10>"), 0);
  EXPECT_NE(dump().find("    SHIFT 0001\n"), std::string::npos) << dump();
}

TEST_F(Headless, BadScriptIsRefusedBeforeTheProgramRuns) {
  EXPECT_EQ(run(u8"ab<WHAT>"), 2);
  EXPECT_NE(errors().find("unknown key <WHAT> at byte 2"), std::string::npos) << errors();
}

}  // namespace

namespace {

// Without a usable terminal the program does not start: one line, status 2.
TEST(TerminalRefusal, DumbTerminalOrNoTerminal) {
  struct Case {
    const char* environment;
    const char* message_part;
  } cases[] = {
      {"TERM=dumb", "TERM is unset or dumb"},
      {"TERM=xterm", "must be a terminal"},
  };
  for (const Case& c : cases) {
    std::string err = (fs::temp_directory_path() / ("pc98-refusal-" + std::to_string(::getpid()))).string();
    std::string command = std::string("env -u PC98_STATE -u PC98_HEADLESS ") + c.environment + " " +
                          sh_quote(PC98DEMO) + " </dev/null >/dev/null 2>" + sh_quote(err);
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.environment;
    std::string text = read_file(err);
    fs::remove(err);
    EXPECT_NE(text.find(c.message_part), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

}  // namespace
