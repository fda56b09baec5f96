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
using skdisk_test::sk;
using test::read_file;
using test::TempDir;
using test::write_file;

// 日本語のテキスト CR LF ｱｲｳ ABC CR LF in Shift-JIS.
const std::string kText = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\r\n\xB1\xB2\xB3 ABC\r\n";
// The text of kText in UTF-8: cat --utf8 and get --utf8 must give back exactly these bytes, CR LF
// included.
const std::string kTextUtf8 = "日本語のテキスト\r\nｱｲｳ ABC\r\n";

// The parameter is a file extension. mkfs is told nothing else about the container, so the name
// alone picks raw, D88 or IMD. A test works on its own copy of the volume, so what it changes
// cannot reach the next one.
class Verbs : public ::testing::TestWithParam<const char*> {
 protected:
  // One fresh volume per container, copied for every test (a format is the
  // slow part).
  static void SetUpTestSuite() { fresh = std::make_unique<TempDir>(); }
  static void TearDownTestSuite() { fresh.reset(); }

  void SetUp() override {
    const std::string master = *fresh / (std::string("fresh") + GetParam());
    // The first test for a container formats the master; later ones find it and only copy. If mkfs
    // fails, the fatal failure ends SetUp and gtest skips the test body.
    if (!fs::exists(master)) {
      const auto r = sk({"mkfs", "-V", "VOL001", "-t", "inji", master});
      ASSERT_EQ(r.code, 0) << r.err;
    }
    image = dir / (std::string("vol") + GetParam());
    fs::copy_file(master, image);
    write_file(dir / "text.txt", kText);
  }

  // ASSERT leaves only this function, so after a failed put the calling test still runs on and its
  // later checks may fail too.
  void put_text(const std::string& name) {
    const auto r = sk({"put", image, dir / "text.txt", name});
    ASSERT_EQ(r.code, 0) << r.err;
  }

  // The label date of the first file ls lists.
  std::string first_date() {
    const std::string json = sk({"ls", "--json", image}).out;
    const size_t at = json.find("\"date\": \"");
    // The text searched for is nine characters long, so at + 9 is the first of the six characters
    // of the date. The result is empty when ls gives no date.
    return at == std::string::npos ? "" : json.substr(at + 9, 6);
  }

  static std::unique_ptr<TempDir> fresh;
  TempDir dir;
  std::string image;
};
std::unique_ptr<TempDir> Verbs::fresh;

// gtest allows only letters, digits and underscores in a test name, so + 1 skips the dot: ".img"
// becomes the suffix img.
INSTANTIATE_TEST_SUITE_P(Containers, Verbs, ::testing::Values(".img", ".d88", ".imd"),
                         [](const auto& param_info) { return std::string(param_info.param + 1); });

TEST_P(Verbs, InfoOfAFreshVolume) {
  const auto r = sk({"info", image});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::map<std::string, std::string> container = {{".img", "raw"}, {".d88", "D88"}, {".imd", "IMD"}};
  EXPECT_NE(r.out.find("container: " + container.at(GetParam()) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("volume:    VOL001\ndata type: INJI\nfiles:     0\nfree:      962 KB\n"), std::string::npos)
      << r.out;
  // The slots in use; every one of the 71 with --all.
  EXPECT_NE(r.out.find("slots in use:\n   0 whole-disk\n   1 placeholder\n  19 placeholder\n  20 placeholder\n"),
            std::string::npos)
      << r.out;
  // Without --all no free slot may be listed. The line "free:      962 KB" does not match, because
  // a colon follows the word there.
  EXPECT_EQ(r.out.find("free\n"), std::string::npos) << r.out;
  const auto all = sk({"info", "--all", image}).out;
  EXPECT_NE(all.find("slots:\n   0 whole-disk\n   1 placeholder\n   2 free\n"), std::string::npos) << all;
  EXPECT_NE(all.find("\n  70 free\n"), std::string::npos) << all;
  EXPECT_EQ(sk({"fsck", image}).code, 0);
}

// Both files hold kText, 27 bytes, and take one 256-byte sector each, so the second starts right
// after the first: 01001, then 01002, read as cylinder 01, head 0, sectors 01 and 02.
TEST_P(Verbs, PutListCatGet) {
  put_text("manu0001-01");
  put_text("MANU0002.1");
  auto r = sk({"ls", image});
  // A one-character extension is stored right-aligned and shown so.
  EXPECT_EQ(r.out, "MANU0001-01\nMANU0002- 1\n");
  // ls -l: the volume above, the count, bytes and free space below, as mdir.
  r = sk({"ls", "-l", image, "*2-??"});
  EXPECT_EQ(r.out, " Volume VOL001 (INJI) in " + image + "\n\nMANU0002- 1  00 -S-- " + first_date() +
                       "      256 01002-01002\n        1 file               256 bytes\n"
                       "                           961 KB free\n");
  r = sk({"ls", "--json", image, "MANU0001*"});
  EXPECT_NE(r.out.find("{\"slot\": 0, \"name\": \"MANU0001-01\", \"update_count\": 0, \"attributes\": \"-S--\""),
            std::string::npos)
      << r.out;
  // The end of data is the sector after the last one used, here the one where the second file
  // starts.
  EXPECT_NE(r.out.find("\"size\": 256, \"extent\": [\"01001\", \"01001\"], \"end_of_data\": \"01002\", \"image\": "),
            std::string::npos);

  EXPECT_EQ(sk({"cat", image, "MANU0001-01"}).out, kText);
  EXPECT_EQ(sk({"cat", "--utf8", image, "manu0002-1"}).out, kTextUtf8);
  // Three words of four hex digits, each with a blank after it, make up the 15 characters
  // compared.
  EXPECT_EQ(sk({"cat", "--words", image, "MANU0001-01"}).out.substr(0, 15), "1A1B 1D7F 0E7A ");

  const std::string out = dir / "out.txt";
  ASSERT_EQ(sk({"get", image, "MANU0001-01", out}).code, 0);
  // get ends Shift-JIS text with the DOS end-of-file byte 1Ah. cat above prints the text without
  // it, and get --utf8 below leaves it off.
  EXPECT_EQ(read_file(out), kText + "\x1A");
  ASSERT_EQ(sk({"get", "--utf8", image, "MANU0001-01", out}).code, 0);
  EXPECT_EQ(read_file(out), kTextUtf8);
  ASSERT_EQ(sk({"get", "-a", image, dir / "all"}).code, 0);
  EXPECT_EQ(read_file(dir / "all/MANU0001.01"), kText + "\x1A");
  // The dash of the listing becomes the dot of a DOS file name, but the blank of a one-character
  // extension stays.
  EXPECT_EQ(read_file(dir / "all/MANU0002. 1"), kText + "\x1A");

  r = sk({"info", image});
  EXPECT_NE(r.out.find("files:     2\nfree:      961 KB\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   0 file        MANU0001-01\n   1 file        MANU0002- 1\n"), std::string::npos) << r.out;
  EXPECT_EQ(sk({"fsck", image}).code, 0);
}

TEST_P(Verbs, PutRefusesAnExistingNameWithoutForce) {
  put_text("MANU0001-01");
  const std::string before = read_file(image);
  write_file(dir / "other.txt", "ABC\r\n");
  auto r = sk({"put", image, dir / "other.txt", "MANU0001-01"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("MANU0001-01 is on the floppy"), std::string::npos) << r.err;
  // The whole image is compared, so a refusal that had already touched a label or a sector would
  // show.
  EXPECT_EQ(read_file(image), before);
  r = sk({"put", "--force", image, dir / "other.txt", "MANU0001-01"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sk({"cat", image, "MANU0001-01"}).out, "ABC\r\n");
  // The replaced file's label: update count 01 and the proof mark.
  EXPECT_EQ(sk({"attrib", image, "MANU0001-01"}).out, "MANU0001-01 count 01 flags KS-- date " + first_date() + "\n");
}

TEST_P(Verbs, PutTakesItsNameFromTheFileAndRefusesBadText) {
  write_file(dir / "readme.txt", "ABC\r\n");
  ASSERT_EQ(sk({"put", image, dir / "readme.txt"}).code, 0);
  // The file name is brought into the floppy's form: capitals, and only two characters of the
  // extension, so readme.txt becomes README-TX.
  EXPECT_EQ(sk({"ls", image}).out, "README-TX\n");
  write_file(dir / "bad.txt", "AB\r\n\x82");
  const auto r = sk({"put", image, dir / "bad.txt", "BAD"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
  write_file(dir / "bad8.txt", "AB\xFF");
  EXPECT_EQ(sk({"put", "--utf8", image, dir / "bad8.txt", "BAD"}).code, 1);
  // A character the table does not hold, and a control byte, are named.
  write_file(dir / "nec.txt", "AB\r\nA\xED\x40");
  // The byte offset counts from 0: A, B, CR, LF and A take 0 to 4, so the two-byte character
  // starts at 5.
  EXPECT_NE(sk({"put", image, dir / "nec.txt", "BAD"})
                .err.find("line 2 (byte 5): a character the code table does not hold (\"纊\", ED40h)"),
            std::string::npos);
  write_file(dir / "bell.txt", "A\a");
  EXPECT_NE(sk({"put", image, dir / "bell.txt", "BAD"}).err.find("does not hold (07h)"), std::string::npos);
  EXPECT_EQ(sk({"ls", image}).out, "README-TX\n");
  // TABs become blanks to the next stop of eight columns.
  write_file(dir / "tabs.txt", "A\tB\r\n\x82\xA0\tC\r\n");
  ASSERT_EQ(sk({"put", image, dir / "tabs.txt", "TABS"}).code, 0);
  // A fills one column and gets seven blanks; the two-byte character fills two and gets six. B and
  // C so both start at column 8, counted from 0.
  EXPECT_EQ(sk({"cat", image, "TABS"}).out, "A       B\r\n\x82\xA0      C\r\n");
}

TEST_P(Verbs, NecRowThirteenGoesToSkAndBack) {
  // Every character of Shift-JIS 8740h-879Ch, ten to a line.
  std::string text;
  int n = 0;
  for (unsigned trail = 0x40; trail <= 0x9C; ++trail) {
    if (trail == 0x5E || trail == 0x7F || (trail >= 0x76 && trail <= 0x7D)) continue;  // no character
    text += {'\x87', static_cast<char>(trail)};
    if (++n % 10 == 0) text += "\r\n";
  }
  // 40h to 9Ch is 93 values; without 5Eh, 7Fh and the eight from 76h to 7Dh, 83 are left. A slip
  // in the skip list shows here before put is blamed for it.
  EXPECT_EQ(n, 83);
  write_file(dir / "nec.txt", text);
  const auto r = sk({"put", image, dir / "nec.txt", "NEC"});
  ASSERT_EQ(r.code, 0) << r.err;
  // 83 characters make eight lines of ten and three more without a line end, so a text that lacks
  // a final CR LF must also come back without one.
  EXPECT_EQ(sk({"cat", image, "NEC"}).out, text);
}

TEST_P(Verbs, RemoveCompactsTheLabels) {
  put_text("A-1");
  put_text("B-1");
  put_text("C-1");
  // A, B and C were given sectors 01001, 01002 and 01003. Removing B moves the label of C from
  // slot 2 to slot 1, while the data of C stays where it is.
  ASSERT_EQ(sk({"rm", image, "b-1"}).code, 0);
  EXPECT_EQ(sk({"ls", image}).out, "A- 1\nC- 1\n");
  // The sectors of a deleted file are not used again: the next file goes
  // after the highest end of data.
  put_text("D-1");
  EXPECT_NE(sk({"ls", "-l", image}).out.find("D- 1         00 -S-- "), std::string::npos);
  EXPECT_NE(sk({"ls", "-l", image}).out.find("01004-01004"), std::string::npos);
  ASSERT_EQ(sk({"rm", image, "D-1"}).code, 0);
  auto r = sk({"info", "-a", image});
  EXPECT_NE(r.out.find("   1 file        C- 1\n   2 free\n"), std::string::npos) << r.out;
  // Those of the file deleted at the end of the data are, as --help says.
  put_text("E-1");
  EXPECT_NE(sk({"ls", "-l", image}).out.find("01004-01004"), std::string::npos);
  ASSERT_EQ(sk({"rm", image, "E-1"}).code, 0);
  // One name that is not there: nothing is deleted.
  r = sk({"rm", image, "A-1", "NOSUCH"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("NOSUCH: file not found"), std::string::npos);
  // A-1 came first on the command line and is still here, so the names must all be looked up
  // before the first one is deleted.
  EXPECT_EQ(sk({"ls", image}).out, "A- 1\nC- 1\n");
  ASSERT_EQ(sk({"rm", image, "A-1", "C-1"}).code, 0);
  EXPECT_EQ(sk({"ls", image}).out, "");
  EXPECT_NE(sk({"info", image}).out.find("free:      962 KB"), std::string::npos);
}

TEST_P(Verbs, RenameByTheStoredForm) {
  put_text("MANU0001-01");
  put_text("MANU0002-01");
  EXPECT_EQ(sk({"ren", image, "MANU0001-01", "MANU0002-01"}).code, 1);
  EXPECT_EQ(sk({"ren", image, "MANU0001-01", "MANU0001-01"}).code, 1);
  EXPECT_EQ(sk({"ren", image, "NOSUCH", "X"}).code, 1);
  EXPECT_EQ(sk({"ren", image, "MANU0001-01", "TOOLONGNAME"}).code, 1);
  // The extensions 01 and 1 are stored as "01" and " 1", so this is a real change of name and not
  // the file's own name, which was refused above.
  ASSERT_EQ(sk({"ren", image, "MANU0001-01", "manu0001-1"}).code, 0);
  EXPECT_EQ(sk({"ls", image}).out, "MANU0001- 1\nMANU0002-01\n");
  EXPECT_EQ(sk({"cat", image, "MANU0001-1"}).out, kText);
}

TEST_P(Verbs, AttributesAndVolumeLabel) {
  put_text("MANU0001-01");
  // Small letters are taken, and a dot in --flags means an unset flag, as the dash does in the
  // output. The date 991301 has a month 13 and is kept as given.
  ASSERT_EQ(sk({"attrib", image, "MANU0001-01", "--count", "42", "--flags", "k.sF", "--date", "991301"}).code, 0);
  EXPECT_EQ(sk({"attrib", image, "MANU0001-01"}).out, "MANU0001-01 count 42 flags K-SF date 991301\n");
  EXPECT_NE(sk({"ls", "-l", image}).out.find("\n\nMANU0001-01  42 K-SF 991301"), std::string::npos);
  EXPECT_EQ(sk({"attrib", image, "MANU0001-01", "--count", "4x"}).code, 2);
  EXPECT_EQ(sk({"attrib", image, "MANU0001-01", "--flags", "KSSX"}).code, 2);
  EXPECT_EQ(sk({"attrib", image, "NOSUCH", "--count", "01"}).code, 1);

  ASSERT_EQ(sk({"label", image, "-V", "z99999", "-t", "xyz"}).code, 0);
  EXPECT_EQ(sk({"label", image}).out, "volume Z99999 type XYZ\n");
  EXPECT_EQ(sk({"label", image, "-V", "1ABC"}).code, 1);
  EXPECT_EQ(sk({"label", image}).out, "volume Z99999 type XYZ\n");
  // A data type outside the six standard ones is only remarked upon.
  const auto r = sk({"fsck", image});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("note: data type \"XYZ \""), std::string::npos) << r.out;
}

// Three exit codes are told apart: 0 when the work is done, 1 when it fails, 2 when the command
// line itself is not accepted.
TEST(SkdiskCommandLine, ErrorsAndHelp) {
  TempDir dir;
  auto r = sk({"--help"});
  EXPECT_EQ(r.code, 0);
  for (const char* verb :
       {"info", "ls", "cat", "get", "put", "rm", "ren", "attrib", "label", "mkfs", "fsck", "convert", "extract"})
    EXPECT_NE(r.out.find(std::string("  ") + verb + " "), std::string::npos) << verb;
  EXPECT_EQ(sk({}).code, 2);
  EXPECT_EQ(sk({"frobnicate"}).code, 2);
  EXPECT_EQ(sk({"ls", "--bogus", "x"}).code, 2);
  EXPECT_EQ(sk({"cat", "x"}).code, 2);
  EXPECT_EQ(sk({"extract", "x.img"}).code, 2);
  // Each verb takes only its own options; --table goes with every verb.
  struct Refused {
    std::vector<std::string> line;
    std::string option;
  };
  for (const Refused& c :
       {Refused{{"info", "-l", "x.img"}, "-l"}, Refused{{"ls", "--utf8", "x.img"}, "--utf8"},
        Refused{{"cat", "--force", "x.img", "A-01"}, "--force"},
        Refused{{"get", "-a", "--words", "x.img", "out"}, "--words"}, Refused{{"rm", "-V", "V", "x.img", "A-01"}, "-V"},
        Refused{{"fsck", "-l", "x.img"}, "-l"}, Refused{{"extract", "-o", "out", "--force", "x.img"}, "--force"}}) {
    // No x.img is made here, and a missing image gives 1, so code 2 shows that the options are
    // judged before the image is opened.
    r = sk(c.line);
    EXPECT_EQ(r.code, 2) << c.line[0];
    EXPECT_NE(r.err.find(c.line[0] + " takes no option " + c.option), std::string::npos) << r.err;
  }
  // Bad option syntax, each with the message that names it.
  for (const Refused& c : {Refused{{"ls", "--json=3", "x.img"}, "option --json takes no value"},
                           Refused{{"mkfs", "x.img", "-V"}, "option -V needs a value"},
                           Refused{{"mkfs", "x.img", "--volume"}, "option --volume needs a value"},
                           Refused{{"ls", "-lq", "x.img"}, "unknown option -q"},
                           Refused{{"ls", "--bogus=1", "x.img"}, "unknown option --bogus"},
                           Refused{{"extract", "-o", "out", "-j0", "x.img"}, "-j needs a number of jobs from 1"}}) {
    r = sk(c.line);
    EXPECT_EQ(r.code, 2) << c.option;
    EXPECT_NE(r.err.find(c.option), std::string::npos) << r.err;
  }
  // Values joined by '=' or attached to the letter, options after the
  // arguments, and "--" before an argument that starts with a dash.
  ASSERT_EQ(sk({"mkfs", dir / "opts.d88", "--volume=VOL009", "-tinji"}).code, 0);
  EXPECT_NE(sk({"label", dir / "opts.d88"}).out.find("VOL009"), std::string::npos);
  // The code is 1 and not 2: after the two dashes -NAME is a file name that is not on the floppy,
  // not an unknown option.
  EXPECT_EQ(sk({"rm", dir / "opts.d88", "--", "-NAME"}).code, 1);
  r = sk({"ls", "--table", dir / "missing.tbl", dir / "missing.img"});
  EXPECT_EQ(r.code, 1) << r.err;
  r = sk({"ls", dir / "missing.img"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("missing.img: no such file"), std::string::npos) << r.err;
  EXPECT_EQ(sk({"rm", dir / "missing.img", "A"}).code, 1);
  EXPECT_FALSE(fs::exists(dir / "missing.img"));
  write_file(dir / "empty.d88", "");
  r = sk({"info", dir / "empty.d88"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("not an SK floppy"), std::string::npos) << r.err;
  EXPECT_EQ(sk({"mkfs", "-V", "1X", dir / "new.d88"}).code, 2);
  // An existing image is formatted anew only with --force; an empty file
  // is a blank medium.
  const std::string used = dir / "used.d88";
  ASSERT_EQ(sk({"mkfs", used}).code, 0);
  write_file(dir / "t.txt", "ABC\r\n");
  ASSERT_EQ(sk({"put", used, dir / "t.txt", "A-01"}).code, 0);
  const std::string before = read_file(used);
  write_file(dir / "other.dat", "not an image");
  for (const std::string& path : {used, dir / "other.dat"}) {
    r = sk({"mkfs", path});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("--force formats it"), std::string::npos) << r.err;
  }
  // r still holds the answer of the last pass, so other.dat must stay last in the list of the
  // loop.
  EXPECT_NE(r.err.find("other.dat: it is not empty"), std::string::npos) << r.err;
  EXPECT_NE(sk({"mkfs", used}).err.find("holds an SK floppy with 1 file;"), std::string::npos);
  EXPECT_EQ(read_file(used), before);
  EXPECT_EQ(read_file(dir / "other.dat"), "not an image");
  ASSERT_EQ(sk({"mkfs", "--force", used}).code, 0);
  EXPECT_EQ(sk({"ls", used}).out, "");
  write_file(dir / "blank.d88", "");
  EXPECT_EQ(sk({"mkfs", dir / "blank.d88"}).code, 0);
  EXPECT_EQ(sk({"mkfs", "-t", "ABCD", dir / "new.d88"}).code, 2);
  // Both mkfs calls on new.d88 were refused for a bad value, so neither may have left a file
  // behind.
  EXPECT_FALSE(fs::exists(dir / "new.d88"));
}

}  // namespace
