// --version and --help of every program, run from a plain shell: the answer
// comes before the machine boots, so a drive map that does not parse, no
// terminal and no TERM change nothing, and no state file is made.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "suite_version.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrograms[] = {"tx5",      "txsk2pc", "txpc2sk", "txsk2sk", "txcnt",    "txundel", "txtbl",
                                     "txformat", "txvcopy", "txenv",   "txmenu",  "txcolset", "txinst",  "skdisk"};

class ProgramInfo : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("SUITE_BIN");
    if (bin == nullptr) GTEST_SKIP() << "SUITE_BIN names the programs (set by ctest)";
    program = fs::path(bin) / GetParam();
    fs::create_directories(temp.path() / "run");
  }

  // Runs the program with one argument; answers the exit status, with its
  // standard output in out_ and its standard error in err_.
  int run(const std::string& argument) {
    const fs::path dir = temp.path();
    const std::string command =
        "cd " + test::shell_quoted(dir.string()) +
        " && env -u TERM -u PC98_STATE PC98_DRIVES=A XDG_RUNTIME_DIR=run TMPDIR=run timeout 20 " +
        test::shell_quoted(program.string()) + " " + argument + " < /dev/null > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    out = test::read_file(dir / "out.txt");
    err = test::read_file(dir / "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool run_dir_empty() const { return fs::is_empty(temp.path() / "run"); }

  test::TempDir temp{"program-info"};
  fs::path program;
  std::string out, err;
};

TEST_P(ProgramInfo, VersionIsNameAndSuiteVersion) {
  EXPECT_EQ(run("--version"), 0) << err;
  EXPECT_EQ(out, std::string(GetParam()) + " " SUITE_VERSION "\n");
  EXPECT_EQ(err, "");
  EXPECT_TRUE(run_dir_empty());
}

TEST_P(ProgramInfo, HelpNamesTheCommandLineAndTheOptions) {
  EXPECT_EQ(run("--help"), 0) << err;
  const std::string name = GetParam();
  const std::string usage = "Usage: " + name;
  EXPECT_TRUE(out.starts_with(usage + " ") || out.starts_with(usage + "\n")) << out;
  EXPECT_NE(out.find("--version"), std::string::npos) << out;
  EXPECT_EQ(err, "");
  EXPECT_TRUE(run_dir_empty());
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, ProgramInfo, ::testing::ValuesIn(kPrograms),
                         [](const auto& case_info) { return std::string(case_info.param); });

}  // namespace
