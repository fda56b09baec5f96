// TXMENU run headless: run with parameters through the command interpreter.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::shell_quoted;

TEST(TxmenuRun, ParametersArePrefilledRestoredAndRun) {
  const char* bin = std::getenv("SUITE_BIN");
  if (!bin || !fs::exists(fs::path(bin) / "txmenu")) GTEST_SKIP() << "txmenu not built";
  const test::TempDir temp("txmenu-run");
  const fs::path& work = temp.path();
  fs::create_directories(work / "tmp");
  std::ofstream(work / "TX.ENV", std::ios::binary) << std::string(233, '\0');
  std::ofstream(work / "TXMENU.DAT", std::ios::binary) << "1\r\nGreeting\r\necho menu-ran\r\n";
  // SHIFT+RET: the form holds the command; TAB to its end, typed text,
  // CTRL+R brings the command back; RET runs it; a key after the output;
  // q ends.
  std::ofstream(work / "keys", std::ios::binary)
      << "<SHIFT><RET></SHIFT><TAB> more<DUMP><C-r><DUMP><RET><DUMP><SPACE>q";
  std::string command = "cd " + shell_quoted(work.string()) +
                        " && env -u PC98_STATE PC98_HEADLESS=1 TMPDIR=tmp TX5='A:\\' PC98_KEYS=keys"
                        " PC98_SCREEN=screen.txt PC98_DRIVES=" +
                        shell_quoted("A=" + work.string()) + " " + shell_quoted((fs::path(bin) / "txmenu").string()) +
                        " 2>stderr.txt";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(work / "stderr.txt");
  std::string screen = read_file(work / "screen.txt");
  size_t typed = screen.find("echo menu-ran more");
  size_t restored = screen.find("==== dump 2");
  ASSERT_NE(typed, std::string::npos) << screen;
  ASSERT_NE(restored, std::string::npos);
  EXPECT_LT(typed, restored);
  std::string second = screen.substr(restored, screen.find("==== dump 3") - restored);
  EXPECT_NE(second.find("echo menu-ran･"), std::string::npos) << second;
  EXPECT_NE(screen.find("A>echo menu-ran\nmenu-ran\n"), std::string::npos) << screen;
  EXPECT_EQ(read_file(work / "TXMENU.DAT"), "1\r\nGreeting\r\necho menu-ran\r\n");  // the slot is not changed
}

}  // namespace
