// The real programs without a terminal: the demo floppy made by
// demo/make-floppy, every manuscript on it converted back by txsk2pc and
// compared with its sample text; a text that cannot be encoded leaves the
// floppy as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fixture.h"

namespace fs = std::filesystem;

namespace {

class DemoFloppy : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("SUITE_BIN");
    if (bin == nullptr) GTEST_SKIP() << "SUITE_BIN names the programs (set by ctest)";
    bin_dir = bin;
    // The repository holding this file: demo/ lies at its top.
    source_dir = fs::path(__FILE__).parent_path().parent_path().parent_path();
    if (!fs::exists(source_dir / "demo" / "make-floppy")) GTEST_SKIP() << "no demo/ beside the tests";
    dir = temp.path();
    fs::create_directories(dir / "dos");
    fs::copy_file(bin_dir / ".." / "share" / "SK78A.TBL", dir / "dos" / "SK78A.TBL");
    ASSERT_EQ(sh(q(source_dir / "demo" / "make-env") + " " + q(dir / "dos" / "TX.ENV")), 0);
  }
  static std::string q(const fs::path& p) { return test::shell_quoted(p.string()); }
  static int sh(const std::string& command) {
    const int status = std::system(command.c_str());
    return status >= 0 && (status & 0x7F) == 0 ? (status >> 8) & 0xFF : -1;
  }
  // C: is a floppy drive without a floppy.
  int run(const char* program, const std::string& args) {
    return sh("cd " + q(dir) + " && env -u PC98_STATE -u PC98_HEADLESS -u PC98_KEYS PC98_DRIVES=" +
              q("A=" + (dir / "dos").string() + " B=fd:" + (dir / "demo.d88").string() + " C=fd:") + " TX5='A:\\' " +
              q(bin_dir / program) + " " + args + " </dev/null >/dev/null 2>" + q(dir / "stderr"));
  }

  test::TempDir temp{"txpc2sk-e2e"};
  fs::path bin_dir, source_dir, dir;
};

}  // namespace

TEST_F(DemoFloppy, TheSampleManuscriptsComeBackByteForByte) {
  ASSERT_EQ(sh(q(source_dir / "demo" / "make-floppy") + " " + q(dir / "demo.d88") + " " + q(bin_dir / "..")), 0);
  int texts = 0;
  for (const auto& entry : fs::directory_iterator(source_dir / "demo" / "texts")) {
    const std::string base = entry.path().stem().string();
    const std::string name = base.substr(0, 8) + "-01";
    ASSERT_EQ(run("txsk2pc", "B " + name + " 'A:\\BACK.TXT' 4000000"), 0) << name << test::read_file(dir / "stderr");
    EXPECT_EQ(test::read_file(dir / "dos" / "BACK.TXT"), test::read_file(entry.path()) + "\x1A") << name;
    ++texts;
  }
  EXPECT_GE(texts, 3);

  // A text with a lone lead byte: refused, with a note, and the floppy as it was.
  std::ofstream(dir / "dos" / "BAD.TXT", std::ios::binary) << "ok\r\n\x82";
  const std::string before = test::read_file(dir / "demo.d88");
  EXPECT_EQ(run("txpc2sk", "'A:\\BAD.TXT' B: BAD"), 1);
  EXPECT_NE(test::read_file(dir / "stderr").find("txpc2sk: "), std::string::npos);
  EXPECT_EQ(test::read_file(dir / "demo.d88"), before);
  // A character without an SK code is named with its line.
  std::ofstream(dir / "dos" / "NEC.TXT", std::ios::binary) << "ok\r\nok\xED\x40\r\n";
  EXPECT_EQ(run("txpc2sk", "'A:\\NEC.TXT' B: NEC"), 1);
  EXPECT_NE(test::read_file(dir / "stderr")
                .find(reinterpret_cast<const char*>(u8"SKコードのない文字「纊」があります (2 行目)")),
            std::string::npos)
      << test::read_file(dir / "stderr");
  EXPECT_EQ(test::read_file(dir / "demo.d88"), before);
  // A name already there: unattended, the question is answered with ESC and
  // the prompt for another name with ESC too.
  fs::copy_file(source_dir / "demo" / "texts" / "MEMO.TXT", dir / "dos" / "MEMO.TXT");
  EXPECT_EQ(run("txpc2sk", "'A:\\MEMO.TXT' B: MEMO-01"), 1);
  EXPECT_NE(test::read_file(dir / "stderr").find("txpc2sk: "), std::string::npos);
  EXPECT_EQ(test::read_file(dir / "demo.d88"), before);
  // TABs go to SK as blanks up to the next stop of eight columns.
  std::ofstream(dir / "dos" / "TABS.TXT", std::ios::binary) << "\tA\tB\r\n";
  ASSERT_EQ(run("txpc2sk", "'A:\\TABS.TXT' B: TABS"), 0) << test::read_file(dir / "stderr");
  ASSERT_EQ(run("txsk2pc", "B TABS 'A:\\BACK.TXT' 4000000"), 0) << test::read_file(dir / "stderr");
  EXPECT_EQ(test::read_file(dir / "dos" / "BACK.TXT"), "        A       B\r\n\x1A");
}

// The work runs in a scratch directory; a relative output still lands where
// the script was started.
TEST_F(DemoFloppy, ARelativeOutputLandsBesideTheCaller) {
  ASSERT_EQ(sh("cd " + q(dir) + " && " + q(source_dir / "demo" / "make-floppy") + " out/rel.d88 " + q(bin_dir / "..")),
            0);
  EXPECT_GT(fs::file_size(dir / "out" / "rel.d88"), 300000u);
}

TEST_F(DemoFloppy, AnEmptyDriveIsNamedOnStderr) {
  ASSERT_EQ(sh(q(source_dir / "demo" / "make-floppy") + " " + q(dir / "demo.d88") + " " + q(bin_dir / "..")), 0);
  std::ofstream(dir / "dos" / "T.TXT", std::ios::binary) << "ok\r\n";
  const std::string message = reinterpret_cast<const char*>(u8"フロッピーをセットして下さい  ドライブ C:");
  EXPECT_EQ(run("txsk2sk", "B: MEMO-01 C:"), 1);
  EXPECT_NE(test::read_file(dir / "stderr").find("txsk2sk: " + message), std::string::npos)
      << test::read_file(dir / "stderr");
  EXPECT_EQ(run("txpc2sk", "'A:\\T.TXT' C: T"), 1);
  EXPECT_NE(test::read_file(dir / "stderr").find("txpc2sk: " + message), std::string::npos)
      << test::read_file(dir / "stderr");
}
