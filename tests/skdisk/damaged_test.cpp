// Damaged images: unreadable sectors fail the reading verbs with a message
// naming the file and the sector, and every reading verb answers every
// image of the corpus with an exit code and a message, never a crash.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/corpus/damaged_images.h"
#include "tests/skdisk/test_support.h"

namespace {

namespace fs = std::filesystem;
using skdisk_test::Scratch;
using skdisk_test::sk;
using skdisk_test::slurp;

class Damaged : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    corpus_dir = new Scratch;
    images = corpus::write_damaged_images(corpus_dir->dir());
  }
  static void TearDownTestSuite() {
    delete corpus_dir;
    corpus_dir = nullptr;
  }
  static std::string image(const std::string& name) { return *corpus_dir / name; }

  static Scratch* corpus_dir;
  static std::vector<corpus::DamagedImage> images;
  Scratch dir;
};
Scratch* Damaged::corpus_dir = nullptr;
std::vector<corpus::DamagedImage> Damaged::images;

TEST_F(Damaged, AnUnreadableSectorFailsEveryVerbThatReadsIt) {
  struct Case {
    const char* image;
    const char* file;
    const char* message;  // after "IMAGE: FILE: "
  };
  const std::vector<Case> cases = {
      {"missing-track.d88", corpus::kBigFile, "sector 01101 cannot be read (status E0h"},
      {"crc-error.d88", corpus::kBigFile, "sector 02010 cannot be read (status B0h: data error"},
      {"short-sector.d88", corpus::kBigFile, "sector 02020 cannot be read (status B0h"},
      {"missing-sector.d88", corpus::kLastFile, "sector 03124 cannot be read (status C0h: no such sector"},
      {"wrong-density.d88", corpus::kSmallFile, "sector 01001 cannot be read (status E0h"},
      {"error-sector.imd", corpus::kLastFile, "sector 04001 cannot be read (status B0h"},
      {"unavailable-sector.imd", corpus::kSmallFile, "sector 01001 cannot be read (status B0h"},
      {"truncated.img", corpus::kLastFile, "sector 03122 cannot be read (status E0h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const std::string path = image(c.image);
    const std::string message = path + ": " + c.file + ": " + c.message;
    for (const std::vector<std::string>& verb : std::vector<std::vector<std::string>>{
             {"cat", path, c.file}, {"cat", "--words", path, c.file}, {"get", path, c.file, "-"}}) {
      const auto r = sk(verb);
      EXPECT_EQ(r.code, 1) << verb[0];
      EXPECT_EQ(r.out, "") << verb[0];
      EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    const std::string out = dir / (std::string(c.image) + ".txt");
    EXPECT_EQ(sk({"get", path, c.file, out}).code, 1);
    EXPECT_FALSE(fs::exists(out)) << "no file cut short";

    auto r = sk({"get", "-a", path, dir / "all"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    r = sk({"extract", "-o", dir / "ex", path});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(" in 1 image\n"), std::string::npos) << r.out;
    fs::remove_all(dir / "all");
    fs::remove_all(dir / "ex");

    r = sk({"fsck", path});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find(std::string(c.file) + ": sector"), std::string::npos) << r.out;
  }
  // A whole missing track is one finding, not 26.
  auto r = sk({"fsck", image("missing-track.d88")});
  EXPECT_NE(r.out.find(image("missing-track.d88") + ": slot 1: BIG-01: sectors 01101-01126 cannot be read (status E0h"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(": 1 problem\n"), std::string::npos) << r.out;
  // An unreadable cylinder 0 is named too.
  r = sk({"ls", image("cylinder0-crc.d88")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("not an SK floppy (cylinder 0 cannot be read: sector 00104 cannot be read (status B0h"),
            std::string::npos)
      << r.err;
  r = sk({"extract", "-o", dir / "ex", image("no-cylinder0.d88")});
  EXPECT_NE(r.err.find("not an SK floppy (cylinder 0: sectors 00001-00026 cannot be read (status E0h"),
            std::string::npos)
      << r.err;
  // A bad sector after the end of a file on the same track is not that file's.
  r = sk({"cat", image("missing-sector.d88"), corpus::kBigFile});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, sk({"cat", image("good.d88"), corpus::kBigFile}).out);
}

TEST_F(Damaged, ALabelThatNamesNoSectorIsAFailureNotAnEmptyText) {
  for (const char* name : {"no-data-label.img", "garbage-extent.img"}) {
    SCOPED_TRACE(name);
    const std::string path = image(name);
    const std::string file = std::string(name) == "no-data-label.img" ? corpus::kLastFile : corpus::kSmallFile;
    auto r = sk({"cat", path, file});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(file + ": the label names no data sector"), std::string::npos) << r.err;
    r = sk({"extract", "-o", dir / "ex", path});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("2 files extracted, 1 failure in 1 image"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(file + ": the label names no data sector"), std::string::npos) << r.err;
    EXPECT_EQ(sk({"fsck", path}).code, 1);
  }
}

TEST_F(Damaged, EveryReadingVerbAnswersEveryImage) {
  ASSERT_GT(images.size(), 20u);
  for (const corpus::DamagedImage& d : images) {
    SCOPED_TRACE(d.name + ": " + d.what);
    const std::string path = image(d.name);
    const std::vector<std::vector<std::string>> verbs = {
        {"ls", "-l", path},
        {"ls", "--json", path},
        {"info", path},
        {"fsck", path},
        {"label", path},
        {"cat", path, corpus::kBigFile},
        {"cat", "--words", path, corpus::kLastFile},
        {"cat", "--utf8", path, corpus::kSmallFile},
        {"get", path, corpus::kLastFile, "-"},
        {"get", "-a", "--utf8", path, dir / "all"},
        {"extract", "-o", dir / "ex", path},
        {"convert", "--force", path, dir / "copy.imd"},
        {"convert", "--force", path, dir / "copy.img"},
    };
    for (const auto& verb : verbs) {
      const auto r = sk(verb);
      SCOPED_TRACE(verb[0] + ": " + r.err);
      const bool fine = d.name == "good.d88" || (verb[0] == "convert" && r.code == 0);
      if (fine) {
        EXPECT_EQ(r.code, 0) << verb[0] << ": " << r.err;
      } else {
        EXPECT_TRUE(r.code == 0 || r.code == 1) << verb[0] << " answered " << r.code;
        // A failure always says why (fsck in its findings).
        if (r.code != 0) {
          EXPECT_TRUE(r.err.find("skdisk: ") != std::string::npos ||
                      (verb[0] == "fsck" && r.out.find("problem") != std::string::npos));
        }
      }
    }
    fs::remove_all(dir / "all");
    fs::remove_all(dir / "ex");
  }
  // What the good image holds, read through the damage where it can be.
  EXPECT_EQ(sk({"cat", image("crc-error.d88"), corpus::kLastFile}).out,
            sk({"cat", image("good.d88"), corpus::kLastFile}).out);
}

}  // namespace

namespace {

// The program itself, its standard output on a full device.
TEST(FullOutput, EveryVerbThatWritesAResultFailsOnAFullDevice) {
  const char* bin = std::getenv("SUITE_BIN");
  if (bin == nullptr) GTEST_SKIP() << "SUITE_BIN names the programs (set by ctest)";
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Scratch dir;
  const std::string image = dir / "vol.d88";
  ASSERT_EQ(sk({"mkfs", image}).code, 0);
  skdisk_test::spit(dir / "t.txt", "ABC\r\n");
  ASSERT_EQ(sk({"put", image, dir / "t.txt", "A-01"}).code, 0);
  const std::string skdisk = (fs::path(bin) / "skdisk").string();
  for (const std::string verb : {"cat IMAGE A-01", "cat --words IMAGE A-01", "get IMAGE A-01 -", "ls -l IMAGE",
                                 "info IMAGE", "fsck IMAGE", "label IMAGE", "--help"}) {
    SCOPED_TRACE(verb);
    std::string args = verb;
    if (const size_t at = args.find("IMAGE"); at != std::string::npos) args.replace(at, 5, "'" + image + "'");
    const std::string command = "'" + skdisk + "' " + args;
    EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0);
    const int status = std::system((command + " >/dev/full 2>'" + (dir / "err") + "'").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(slurp(dir / "err").find("skdisk: "), std::string::npos) << slurp(dir / "err");
  }
}

}  // namespace
