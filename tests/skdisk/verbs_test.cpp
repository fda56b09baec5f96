// Each verb on volumes made by mkfs in the three containers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "skfloppy/volume.h"
#include "tests/skdisk/test_support.h"

namespace {

namespace fs = std::filesystem;
using skdisk_test::Scratch;
using skdisk_test::Sk;
using skdisk_test::Slurp;
using skdisk_test::Spit;

// 日本語のテキスト CR LF ｱｲｳ ABC CR LF in Shift-JIS.
const std::string kText =
    "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\r\n\xB1\xB2\xB3 ABC\r\n";
const std::string kTextUtf8 = "日本語のテキスト\r\nｱｲｳ ABC\r\n";

class Verbs : public ::testing::TestWithParam<const char*> {
 protected:
  // One fresh volume per container, copied for every test (a format is the
  // slow part).
  static void SetUpTestSuite() { fresh_ = std::make_unique<Scratch>(); }
  static void TearDownTestSuite() { fresh_.reset(); }

  void SetUp() override {
    const std::string master = *fresh_ / (std::string("fresh") + GetParam());
    if (!fs::exists(master)) {
      const auto r = Sk({"mkfs", "-V", "VOL001", "-t", "inji", master});
      ASSERT_EQ(r.code, 0) << r.err;
    }
    image = dir / (std::string("vol") + GetParam());
    fs::copy_file(master, image);
    Spit(dir / "text.txt", kText);
  }

  void PutText(const std::string& name) {
    const auto r = Sk({"put", image, dir / "text.txt", name});
    ASSERT_EQ(r.code, 0) << r.err;
  }

  static std::unique_ptr<Scratch> fresh_;
  Scratch dir;
  std::string image;
};
std::unique_ptr<Scratch> Verbs::fresh_;

INSTANTIATE_TEST_SUITE_P(Containers, Verbs, ::testing::Values(".img", ".d88", ".imd"),
                         [](const auto& param_info) { return std::string(param_info.param + 1); });

TEST_P(Verbs, InfoOfAFreshVolume) {
  const auto r = Sk({"info", image});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::map<std::string, std::string> container = {{".img", "raw"}, {".d88", "D88"}, {".imd", "IMD"}};
  EXPECT_NE(r.out.find("container: " + container.at(GetParam()) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("volume:    VOL001\ndata type: INJI\nfiles:     0\nfree:      962 KB\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("   0 whole-disk\n   1 placeholder\n   2 free\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  19 placeholder\n  20 placeholder\n  21 free\n"), std::string::npos);
  EXPECT_EQ(Sk({"fsck", image}).code, 0);
}

TEST_P(Verbs, PutListCatGet) {
  PutText("manu0001-01");
  PutText("MANU0002.1");
  auto r = Sk({"ls", image});
  // A one-character extension is stored right-aligned and shown so.
  EXPECT_EQ(r.out, "MANU0001-01\nMANU0002- 1\n");
  r = Sk({"ls", "-l", image, "*2-??"});
  EXPECT_EQ(r.out, "MANU0002- 1  00 -S-- " + r.out.substr(21, 6) + "      256 01002-01002\n");
  r = Sk({"ls", "--json", image, "MANU0001*"});
  EXPECT_NE(r.out.find("{\"slot\": 0, \"name\": \"MANU0001-01\", \"update_count\": 0, \"attributes\": \"-S--\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"size\": 256, \"extent\": [\"01001\", \"01001\"], \"end_of_data\": \"01002\"}"),
            std::string::npos);

  EXPECT_EQ(Sk({"cat", image, "MANU0001-01"}).out, kText);
  EXPECT_EQ(Sk({"cat", "--utf8", image, "manu0002-1"}).out, kTextUtf8);
  EXPECT_EQ(Sk({"cat", "--words", image, "MANU0001-01"}).out.substr(0, 15), "1A1B 1D7F 0E7A ");

  const std::string out = dir / "out.txt";
  ASSERT_EQ(Sk({"get", image, "MANU0001-01", out}).code, 0);
  EXPECT_EQ(Slurp(out), kText + "\x1A");
  ASSERT_EQ(Sk({"get", "--utf8", image, "MANU0001-01", out}).code, 0);
  EXPECT_EQ(Slurp(out), kTextUtf8);
  ASSERT_EQ(Sk({"get", "-a", image, dir / "all"}).code, 0);
  EXPECT_EQ(Slurp(dir / "all/MANU0001.01"), kText + "\x1A");
  EXPECT_EQ(Slurp(dir / "all/MANU0002. 1"), kText + "\x1A");

  r = Sk({"info", image});
  EXPECT_NE(r.out.find("files:     2\nfree:      961 KB\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   0 file        MANU0001-01\n   1 file        MANU0002- 1\n"), std::string::npos) << r.out;
  EXPECT_EQ(Sk({"fsck", image}).code, 0);
}

TEST_P(Verbs, PutRefusesAnExistingNameWithoutForce) {
  PutText("MANU0001-01");
  const std::string before = Slurp(image);
  Spit(dir / "other.txt", "ABC\r\n");
  auto r = Sk({"put", image, dir / "other.txt", "MANU0001-01"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("MANU0001-01 is on the floppy"), std::string::npos) << r.err;
  EXPECT_EQ(Slurp(image), before);
  r = Sk({"put", "--force", image, dir / "other.txt", "MANU0001-01"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Sk({"cat", image, "MANU0001-01"}).out, "ABC\r\n");
  // The replaced file's label: update count 01 and the proof mark.
  EXPECT_EQ(Sk({"attrib", image, "MANU0001-01"}).out, "MANU0001-01 count 01 flags KS-- date " +
                                                          Sk({"ls", "-l", image}).out.substr(21, 6) + "\n");
}

TEST_P(Verbs, PutTakesItsNameFromTheFileAndRefusesBadText) {
  Spit(dir / "readme.txt", "ABC\r\n");
  ASSERT_EQ(Sk({"put", image, dir / "readme.txt"}).code, 0);
  EXPECT_EQ(Sk({"ls", image}).out, "README-TX\n");
  Spit(dir / "bad.txt", "AB\r\n\x82");
  const auto r = Sk({"put", image, dir / "bad.txt", "BAD"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
  Spit(dir / "bad8.txt", "AB\xFF");
  EXPECT_EQ(Sk({"put", "--utf8", image, dir / "bad8.txt", "BAD"}).code, 1);
  EXPECT_EQ(Sk({"ls", image}).out, "README-TX\n");
}

TEST_P(Verbs, RemoveCompactsTheLabels) {
  PutText("A-1");
  PutText("B-1");
  PutText("C-1");
  ASSERT_EQ(Sk({"rm", image, "b-1"}).code, 0);
  EXPECT_EQ(Sk({"ls", image}).out, "A- 1\nC- 1\n");
  // The sectors of a deleted file are not used again: the next file goes
  // after the highest end of data.
  PutText("D-1");
  EXPECT_NE(Sk({"ls", "-l", image}).out.find("D- 1         00 -S-- "), std::string::npos);
  EXPECT_NE(Sk({"ls", "-l", image}).out.find("01004-01004"), std::string::npos);
  ASSERT_EQ(Sk({"rm", image, "D-1"}).code, 0);
  auto r = Sk({"info", image});
  EXPECT_NE(r.out.find("   1 file        C- 1\n   2 free\n"), std::string::npos) << r.out;
  // Those of the file deleted at the end of the data are, as --help says.
  PutText("E-1");
  EXPECT_NE(Sk({"ls", "-l", image}).out.find("01004-01004"), std::string::npos);
  ASSERT_EQ(Sk({"rm", image, "E-1"}).code, 0);
  // One name that is not there: nothing is deleted.
  r = Sk({"rm", image, "A-1", "NOSUCH"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("NOSUCH: file not found"), std::string::npos);
  EXPECT_EQ(Sk({"ls", image}).out, "A- 1\nC- 1\n");
  ASSERT_EQ(Sk({"rm", image, "A-1", "C-1"}).code, 0);
  EXPECT_EQ(Sk({"ls", image}).out, "");
  EXPECT_NE(Sk({"info", image}).out.find("free:      962 KB"), std::string::npos);
}

TEST_P(Verbs, RenameByTheStoredForm) {
  PutText("MANU0001-01");
  PutText("MANU0002-01");
  EXPECT_EQ(Sk({"ren", image, "MANU0001-01", "MANU0002-01"}).code, 1);
  EXPECT_EQ(Sk({"ren", image, "MANU0001-01", "MANU0001-01"}).code, 1);
  EXPECT_EQ(Sk({"ren", image, "NOSUCH", "X"}).code, 1);
  EXPECT_EQ(Sk({"ren", image, "MANU0001-01", "TOOLONGNAME"}).code, 1);
  ASSERT_EQ(Sk({"ren", image, "MANU0001-01", "manu0001-1"}).code, 0);
  EXPECT_EQ(Sk({"ls", image}).out, "MANU0001- 1\nMANU0002-01\n");
  EXPECT_EQ(Sk({"cat", image, "MANU0001-1"}).out, kText);
}

TEST_P(Verbs, AttributesAndVolumeLabel) {
  PutText("MANU0001-01");
  ASSERT_EQ(Sk({"attrib", image, "MANU0001-01", "--count", "42", "--flags", "k.sF", "--date", "991301"}).code, 0);
  EXPECT_EQ(Sk({"attrib", image, "MANU0001-01"}).out, "MANU0001-01 count 42 flags K-SF date 991301\n");
  EXPECT_EQ(Sk({"ls", "-l", image}).out.substr(0, 27), "MANU0001-01  42 K-SF 991301");
  EXPECT_EQ(Sk({"attrib", image, "MANU0001-01", "--count", "4x"}).code, 2);
  EXPECT_EQ(Sk({"attrib", image, "MANU0001-01", "--flags", "KSSX"}).code, 2);
  EXPECT_EQ(Sk({"attrib", image, "NOSUCH", "--count", "01"}).code, 1);

  ASSERT_EQ(Sk({"label", image, "-V", "z99999", "-t", "xyz"}).code, 0);
  EXPECT_EQ(Sk({"label", image}).out, "volume Z99999 type XYZ\n");
  EXPECT_EQ(Sk({"label", image, "-V", "1ABC"}).code, 1);
  EXPECT_EQ(Sk({"label", image}).out, "volume Z99999 type XYZ\n");
  // A data type outside the six standard ones is only remarked upon.
  const auto r = Sk({"fsck", image});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("note: data type \"XYZ \""), std::string::npos) << r.out;
}

TEST(SkdiskCommandLine, ErrorsAndHelp) {
  Scratch dir;
  auto r = Sk({"--help"});
  EXPECT_EQ(r.code, 0);
  for (const char* verb : {"info", "ls", "cat", "get", "put", "rm", "ren", "attrib", "label", "mkfs", "fsck",
                           "convert", "extract"})
    EXPECT_NE(r.out.find(std::string("  ") + verb + " "), std::string::npos) << verb;
  EXPECT_EQ(Sk({}).code, 2);
  EXPECT_EQ(Sk({"frobnicate"}).code, 2);
  EXPECT_EQ(Sk({"ls", "--bogus", "x"}).code, 2);
  EXPECT_EQ(Sk({"cat", "x"}).code, 2);
  EXPECT_EQ(Sk({"extract", "x.img"}).code, 2);
  // Each verb takes only its own options; --table goes with every verb.
  struct Refused {
    std::vector<std::string> line;
    std::string option;
  };
  for (const Refused& c : {Refused{{"info", "-l", "x.img"}, "-l"},
                           Refused{{"ls", "--utf8", "x.img"}, "--utf8"},
                           Refused{{"cat", "--force", "x.img", "A-01"}, "--force"},
                           Refused{{"get", "-a", "--words", "x.img", "out"}, "--words"},
                           Refused{{"rm", "-V", "V", "x.img", "A-01"}, "-V"},
                           Refused{{"fsck", "--json", "x.img"}, "--json"},
                           Refused{{"extract", "-o", "out", "--force", "x.img"}, "--force"}}) {
    r = Sk(c.line);
    EXPECT_EQ(r.code, 2) << c.line[0];
    EXPECT_NE(r.err.find(c.line[0] + " takes no option " + c.option), std::string::npos) << r.err;
  }
  r = Sk({"ls", "--table", dir / "missing.tbl", dir / "missing.img"});
  EXPECT_EQ(r.code, 1) << r.err;
  r = Sk({"ls", dir / "missing.img"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("missing.img: no such file"), std::string::npos) << r.err;
  EXPECT_EQ(Sk({"rm", dir / "missing.img", "A"}).code, 1);
  EXPECT_FALSE(fs::exists(dir / "missing.img"));
  Spit(dir / "empty.d88", "");
  r = Sk({"info", dir / "empty.d88"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("not an SK floppy"), std::string::npos) << r.err;
  EXPECT_EQ(Sk({"mkfs", "-V", "1X", dir / "new.d88"}).code, 2);
  // An existing image is formatted anew only with --force; an empty file
  // is a blank medium.
  const std::string used = dir / "used.d88";
  ASSERT_EQ(Sk({"mkfs", used}).code, 0);
  Spit(dir / "t.txt", "ABC\r\n");
  ASSERT_EQ(Sk({"put", used, dir / "t.txt", "A-01"}).code, 0);
  const std::string before = Slurp(used);
  Spit(dir / "other.dat", "not an image");
  for (const std::string& path : {used, dir / "other.dat"}) {
    r = Sk({"mkfs", path});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("--force formats it"), std::string::npos) << r.err;
  }
  EXPECT_NE(r.err.find("other.dat: it is not empty"), std::string::npos) << r.err;
  EXPECT_NE(Sk({"mkfs", used}).err.find("holds an SK floppy with 1 file(s)"), std::string::npos);
  EXPECT_EQ(Slurp(used), before);
  EXPECT_EQ(Slurp(dir / "other.dat"), "not an image");
  ASSERT_EQ(Sk({"mkfs", "--force", used}).code, 0);
  EXPECT_EQ(Sk({"ls", used}).out, "");
  Spit(dir / "blank.d88", "");
  EXPECT_EQ(Sk({"mkfs", dir / "blank.d88"}).code, 0);
  EXPECT_EQ(Sk({"mkfs", "-t", "ABCD", dir / "new.d88"}).code, 2);
  EXPECT_FALSE(fs::exists(dir / "new.d88"));
}

}  // namespace
