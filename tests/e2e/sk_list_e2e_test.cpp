// TX5's SK file list in a real terminal (tmux): list an SK floppy image,
// rename a file, leave, start again and see the new name.  The scenario is
// the script beside this file; the test runs it on the built programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

TEST(SkListInTmux, RenameSurvivesLeavingAndStartingAgain) {
  std::filesystem::path bin = env("SUITE_BIN");
  std::filesystem::path source = env("SUITE_SOURCE");
#if defined(PC98DEMO) && defined(TMUX_HARNESS)
  // The build's own places when the environment does not name them.
  if (bin.empty()) bin = std::filesystem::path(PC98DEMO).parent_path().parent_path() / "bin";
  if (source.empty()) source = std::filesystem::path(TMUX_HARNESS).parent_path().parent_path().parent_path();
#endif
  if (bin.empty() || source.empty()) GTEST_SKIP() << "SUITE_BIN / SUITE_SOURCE not set";
  const std::filesystem::path build = bin.parent_path();
  for (const auto& needed :
       {bin / "tx5", bin / "txsk2pc", build / "tools" / "make_sk_image", build / "share" / "SK78A.TBL"})
    if (!std::filesystem::exists(needed)) GTEST_SKIP() << needed << " not built";
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  const std::string command = "sh '" + (source / "tests/e2e/sk_list_rename.sh").string() + "' '" + bin.string() +
                              "' '" + (build / "tools").string() + "' '" + (build / "share").string() + "' '" +
                              source.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
