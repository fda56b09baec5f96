// The real program, run as the file manager runs it: no terminal, a floppy
// image on B:, a DOS directory on A: holding TX.ENV and the code table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace fs = std::filesystem;

namespace {

class TxSk2pcRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("SUITE_BIN");
    if (bin == nullptr) GTEST_SKIP() << "SUITE_BIN names the programs (set by ctest)";
    bin_dir = bin;
    dir = temp.path();
    fs::create_directories(dir / "dos");
    fs::copy_file(bin_dir / ".." / "share" / "SK78A.TBL", dir / "dos" / "SK78A.TBL");
    std::string env(233, '\0');
    env.replace(0, 9, "SK78A.TBL");
    test::write_file(dir / "dos" / "TX.ENV", env);
    // 日本語のテキスト CR LF ｱｲｳ ABC CR LF in Shift-JIS.
    text = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\r\n\xB1\xB2\xB3 ABC\r\n";
    test::write_file(dir / "in.txt", text);
    ASSERT_EQ(sh(tool("make_sk_image") + " " + q(dir / "vol.img") + " " + q(dir / "dos" / "SK78A.TBL") + " " +
                 q(dir / "in.txt")),
              0);
  }
  static std::string q(const fs::path& p) { return test::shell_quoted(p.string()); }
  std::string tool(const char* name) { return q(bin_dir / ".." / "tools" / name); }
  int sh(const std::string& command) {
    int status = std::system(command.c_str());
    return status >= 0 && (status & 0x7F) == 0 ? (status >> 8) & 0xFF : -1;  // the exit status
  }
  // Runs txsk2pc with its arguments (already quoted) and no terminal.
  int run(const std::string& args, const std::string& extra_env = "") {
    std::string command = "cd " + q(dir) + " && env -u PC98_STATE -u PC98_HEADLESS -u PC98_KEYS PC98_DRIVES=" +
                          q("A=" + (dir / "dos").string() + " B=fd:" + (dir / "vol.img").string()) + " TX5='A:\\' " +
                          extra_env + " " + q(bin_dir / "txsk2pc") + " " + args + " </dev/null >" + q(dir / "stdout") +
                          " 2>" + q(dir / "stderr");
    return sh(command);
  }

  test::TempDir temp{"txsk2pc-e2e"};
  fs::path bin_dir, dir;
  std::string text;
};

TEST_F(TxSk2pcRun, QuietConversion) {
  EXPECT_EQ(run("b manu0001-01 'a:\\out.txt' 4000000"), 0);
  EXPECT_EQ(test::read_file(dir / "dos" / "OUT.TXT"), text + "\x1A");
  EXPECT_EQ(test::read_file(dir / "stderr"), "");
}

// The preview's work file, written without a flush, still lands whole
// over one left behind.
TEST_F(TxSk2pcRun, APreviewReplacesAnOldWorkFileWhole) {
  test::write_file(dir / "dos" / "SKTEMP", std::string(5000, 'x'));
  EXPECT_EQ(run("b manu0001-01 'a:\\sktemp.' 4"), 0);
  EXPECT_EQ(test::read_file(dir / "dos" / "SKTEMP"), text.substr(0, 6) + "\x1A");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "dos")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"SK78A.TBL", "SKTEMP", "TX.ENV"}));  // no temporary left
}

// A text of many tracks is read from the image loaded once; it comes out
// as the track-by-track reads of a short preview give its beginning.
TEST_F(TxSk2pcRun, ALongTextReadsAsItsBeginningDoes) {
  ASSERT_EQ(sh(tool("make_sk_image") + " " + q(dir / "long.img") + " " + q(dir / "dos" / "SK78A.TBL") + " " +
               q(dir / "in.txt") + " MANU0002-01 400"),
            0);
  fs::rename(dir / "long.img", dir / "vol.img");
  ASSERT_EQ(run("B MANU0002-01 'A:\\LONG.TXT' 4000000"), 0) << test::read_file(dir / "stderr");
  ASSERT_EQ(run("B MANU0002-01 'A:\\SHORT.TXT' 20000"), 0) << test::read_file(dir / "stderr");
  const std::string whole = test::read_file(dir / "dos" / "LONG.TXT"),
                    start = test::read_file(dir / "dos" / "SHORT.TXT");
  ASSERT_GT(whole.size(), 60000u);
  EXPECT_EQ(whole.substr(0, text.size()), text);
  EXPECT_EQ(whole.substr(whole.size() - 1), "\x1A");
  ASSERT_GE(start.size(), 20001u);  // the limit, a character's second byte, 1Ah
  EXPECT_EQ(whole.substr(0, start.size() - 1), start.substr(0, start.size() - 1));
}

TEST_F(TxSk2pcRun, TableNotInTheInstallationDirectoryComesFromTheSharedFiles) {
  fs::remove(dir / "dos" / "SK78A.TBL");
  EXPECT_EQ(run("b manu0001-01 'a:\\out.txt' 4000000"), 0);
  EXPECT_EQ(test::read_file(dir / "dos" / "OUT.TXT"), text + "\x1A");
  EXPECT_EQ(test::read_file(dir / "stderr"), "");
}

TEST_F(TxSk2pcRun, QuietModeNeverWaitsForAKey) {
  // A table that does not load: the message goes to stderr, and with
  // nobody to read the text it is no conversion: exit 255, no file.
  const std::string table = test::read_file(dir / "dos" / "SK78A.TBL");
  fs::resize_file(dir / "dos" / "SK78A.TBL", 100);
  EXPECT_EQ(run("B MANU0001-01 'A:\\OUT.TXT' 31"), 255);
  EXPECT_NE(test::read_file(dir / "stderr").find("txsk2pc: "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "dos" / "OUT.TXT"));
  // A file that is not there: the reader's message, exit 255.
  test::write_file(dir / "dos" / "SK78A.TBL", table);
  EXPECT_EQ(run("B NOFILE 'A:\\OUT.TXT' 31"), 255);
  EXPECT_EQ(test::read_file(dir / "dos" / "OUT.TXT"), "");
  // A drive without a floppy: the retry dialog gives up at once and its
  // message goes to stderr, once.
  fs::remove(dir / "dos" / "OUT.TXT");
  EXPECT_EQ(run("C MANU0001-01 'A:\\OUT.TXT' 31",
                "PC98_DRIVES=" + q("A=" + (dir / "dos").string() + " B=fd:" + (dir / "vol.img").string() + " C=fd:")),
            255);
  const std::string err = test::read_file(dir / "stderr");
  const std::string empty_drive = reinterpret_cast<const char*>(u8"txsk2pc: フロッピーをセットして下さい  ドライブ C:");
  EXPECT_NE(err.find(empty_drive), std::string::npos) << err;
  EXPECT_EQ(err.find(empty_drive, err.find(empty_drive) + 1), std::string::npos) << err;
}

TEST_F(TxSk2pcRun, BannerAndOddArguments) {
  EXPECT_EQ(run(""), 0);
  EXPECT_NE(test::read_file(dir / "stdout").find("Version 1.0"), std::string::npos);
  EXPECT_EQ(run("B MANU0001-01 'A:\\OUT.TXT' 1 2"), 0);
  EXPECT_FALSE(fs::exists(dir / "dos" / "OUT.TXT"));
  // Arguments of any length: a clear failure, no crash.
  const std::string long_arg(5000, 'X');
  EXPECT_EQ(run("B " + long_arg + " 'A:\\OUT.TXT' 10"), 255);
  // A long output name is cut to 8.3, as DOS does.
  EXPECT_EQ(run("B MANU0001-01 'A:\\" + long_arg + "' 10"), 0);
  EXPECT_TRUE(fs::exists(dir / "dos" / "XXXXXXXX"));
  EXPECT_EQ(run("'' '' '' ''"), 255);
}

TEST_F(TxSk2pcRun, InteractiveModeHeadless) {
  std::ofstream(dir / "dos" / "OUT.TXT") << "old";
  std::ofstream(dir / "keys") << "<RET>";
  EXPECT_EQ(run("B MANU0001-01 'A:\\OUT.TXT'", "PC98_HEADLESS=1 PC98_KEYS=" + q(dir / "keys")), 0);
  EXPECT_EQ(test::read_file(dir / "dos" / "OUT.TXT"), text + "\x1A");
}

}  // namespace
