// TX5's file contents viewer run headless on Linux texts: the DOS list's
// leading text and the viewer show an LF-only file line by line, and a line
// wider than the window ends its rows in the continued mark.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(Tx5Viewer, LinuxTextsShowLineByLineAndWideLinesAreMarked) {
  const char* bin = std::getenv("SUITE_BIN");
  if (bin == nullptr) GTEST_SKIP() << "SUITE_BIN names the programs (set by ctest)";
  test::TempDir temp{"tx5-viewer"};
  const fs::path dir = temp.path(), files = dir / "files";
  fs::create_directories(files);
  fs::create_directories(dir / "home");
  std::ofstream(files / "LF.TXT", std::ios::binary) << "first line\nsecond\tline\nthird\n";
  std::ofstream(files / "WIDE.TXT", std::ios::binary) << std::string(200, 'x') << "\nafter\n";
  // The tree, the file list, the viewer on LF.TXT, then on WIDE.TXT.
  std::ofstream(dir / "keys") << "<RET><RET><DUMP><F5><DUMP><ESC><RIGHT><F5><DUMP><ESC><ESC><ESC><F10>";
  const std::string command = "cd " + test::shell_quoted(files.string()) +
                              " && env -u PC98_STATE -u TX5 HOME=../home XDG_CONFIG_HOME=../home "
                              "XDG_RUNTIME_DIR=../home TMPDIR=../home PC98_HEADLESS=1 PC98_KEYS=../keys "
                              "PC98_SCREEN=../screen.txt timeout 20 " +
                              test::shell_quoted((fs::path(bin) / "tx5").string()) + " 2> ../stderr.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << test::read_file(dir / "stderr.txt");
  const std::string screen = test::read_file(dir / "screen.txt");
  const auto dump = [&](int n) {
    const size_t at = screen.find("==== dump " + std::to_string(n) + ":");
    return at == std::string::npos ? std::string() : screen.substr(at, screen.find("==== dump", at + 1) - at);
  };
  EXPECT_NE(dump(1).find(u8s(u8"『first line↓second→line↓th")), std::string::npos) << dump(1);
  const std::string lf = dump(2);
  EXPECT_NE(lf.find(u8s(u8"│first line↓") + std::string(67, ' ') + u8s(u8"│\n│second→line↓")), std::string::npos) << lf;
  EXPECT_NE(lf.find(u8s(u8"│third↓")), std::string::npos);
  const std::string wide = dump(3);
  const std::string row = u8s(u8"│") + std::string(77, 'x') + u8s(u8">│\n");
  EXPECT_NE(wide.find(row + row + u8s(u8"│") + std::string(46, 'x') + u8s(u8"↓") + std::string(31, ' ') +
                      u8s(u8"│\n│after↓")),
            std::string::npos)
      << wide;
}

}  // namespace
