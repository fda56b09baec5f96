// Verbs over several files as mtools users expect them: names and shell
// patterns for get, cat and rm, several files for put, cp between images;
// and what a name read off an image may show on a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "skdisk/wording.h"
#include "skfloppy/volume.h"
#include "tests/skdisk/test_support.h"

namespace {

namespace fs = std::filesystem;
using skdisk_test::edit_index;
using skdisk_test::sk;
using test::read_file;
using test::TempDir;
using test::write_file;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SeveralFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    image = dir / "vol.img";
    ASSERT_EQ(sk({"mkfs", "-V", "VOL001", image}).code, 0);
  }
  // A file holding text (ASCII: the same in Shift-JIS) under the SK name.
  void add(const std::string& name, const std::string& text) {
    write_file(dir / "in.txt", text);
    const auto r = sk({"put", image, dir / "in.txt", name});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  std::string listing() { return sk({"ls", image}).out; }

  TempDir dir;
  std::string image;
};

TEST_F(SeveralFiles, GetCatAndRmTakeNamesAndPatterns) {
  add("ALPHA-01", "A\r\n");
  add("BETA-01", "B\r\n");
  add("GAMMA-02", "G\r\n");
  // In the order given, a pattern's matches in slot order, each file once.
  EXPECT_EQ(sk({"cat", image, "GAMMA-02", "*-01", "alpha.01"}).out, "G\r\nA\r\nB\r\n");
  auto r = sk({"cat", image, "ALPHA-01", "NOSUCH", "X*"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "A\r\n");
  EXPECT_TRUE(contains(r.err, "NOSUCH: file not found") && contains(r.err, "no file matches X*")) << r.err;

  // Several files go into a directory, by their DOS names.
  fs::create_directory(dir / "out");
  ASSERT_EQ(sk({"get", image, "*.01", dir / "out"}).code, 0);
  EXPECT_EQ(read_file(dir / "out/ALPHA.01"), "A\r\n\x1A");
  EXPECT_EQ(read_file(dir / "out/BETA.01"), "B\r\n\x1A");
  EXPECT_FALSE(fs::exists(dir / "out/GAMMA.02"));
  ASSERT_EQ(sk({"get", image, "ALPHA-01", "GAMMA-02", dir / "out"}).code, 0);
  EXPECT_TRUE(fs::exists(dir / "out/GAMMA.02"));
  // One name and a file; several need a directory, and nothing is written
  // when they have none.
  ASSERT_EQ(sk({"get", image, "BETA-01", dir / "b.txt"}).code, 0);
  EXPECT_EQ(read_file(dir / "b.txt"), "B\r\n\x1A");
  EXPECT_EQ(sk({"get", image, "ALPHA-01", "BETA-01", dir / "new.txt"}).code, 2);
  EXPECT_EQ(sk({"get", image, "*", dir / "new.txt"}).code, 2);
  EXPECT_FALSE(fs::exists(dir / "new.txt"));
  EXPECT_EQ(sk({"get", image, "*-01", "-"}).out,
            "A\r\n\x1A"
            "B\r\n\x1A");

  // rm: all or nothing.
  const std::string before = read_file(image);
  r = sk({"rm", image, "B*", "NOMATCH*"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, "no file matches NOMATCH*")) << r.err;
  EXPECT_EQ(read_file(image), before);
  ASSERT_EQ(sk({"rm", image, "b*", "GAMMA-02", "beta-01"}).code, 0);
  EXPECT_EQ(listing(), "ALPHA-01\n");
}

TEST_F(SeveralFiles, PutTakesSeveralFilesAndNeverAHostFileAsTheName) {
  write_file(dir / "a.txt", "A\r\n");
  write_file(dir / "b.txt", "B\r\n");
  write_file(dir / "ch1.txt", "C\r\n");
  // Two files, not a.txt named B-TX.
  ASSERT_EQ(sk({"put", image, dir / "a.txt", dir / "b.txt"}).code, 0);
  EXPECT_EQ(listing(), "A-TX\nB-TX\n");
  EXPECT_EQ(sk({"cat", image, "B-TX"}).out, "B\r\n");
  // Every file is read and named before the first is added.
  const std::string before = read_file(image);
  auto r = sk({"put", image, dir / "ch1.txt", dir / "missing.txt", dir / "a.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, "missing.txt: cannot read the file")) << r.err;
  EXPECT_EQ(read_file(image), before);
  // A name made from the file's own is cut to the SK form; a NAME given
  // is taken as it is or refused, never cut.
  for (const char* bad : {"X.ABC", "TOOLONGNAME-01", "X-ABC"}) {
    r = sk({"put", image, dir / "ch1.txt", bad});
    EXPECT_EQ(r.code, 1) << bad;
    EXPECT_TRUE(contains(r.err, "is no SK file name")) << bad << ": " << r.err;
  }
  EXPECT_EQ(read_file(image), before);
  ASSERT_EQ(sk({"put", image, dir / "ch1.txt"}).code, 0);
  EXPECT_EQ(listing(), "A-TX\nB-TX\nCH1-TX\n");
  // Standard input is one text with its name.
  EXPECT_EQ(sk({"put", image, "-", dir / "a.txt", dir / "b.txt"}).code, 2);
}

TEST_F(SeveralFiles, PutOfUtf8WithoutTheFlagSaysWhatTheFileIs) {
  write_file(dir / "u.txt", "→の港町\r\n");
  auto r = sk({"put", image, dir / "u.txt", "U-01"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, "the text is UTF-8") && contains(r.err, "--utf8")) << r.err;
  // Shift-JIS that the table does not hold is not called UTF-8.
  write_file(dir / "s.txt", "\x81\xAE\r\n");
  r = sk({"put", image, dir / "s.txt", "S-01"});
  EXPECT_FALSE(contains(r.err, "UTF-8")) << r.err;
  EXPECT_EQ(sk({"put", "--utf8", image, dir / "u.txt", "U-01"}).code, 0);
}

TEST_F(SeveralFiles, CpKeepsDateFlagsAndCountAndLandsAsOne) {
  add("KEEP-01", "K\r\n");
  add("ALSO-01", "L\r\n");
  ASSERT_EQ(sk({"attrib", image, "KEEP-01", "--count", "07", "--flags", "K-SF", "--date", "991231"}).code, 0);
  const std::string target = dir / "target.d88";
  ASSERT_EQ(sk({"mkfs", "-V", "VOL002", target}).code, 0);
  ASSERT_EQ(sk({"cp", image, "K*", target}).code, 0);
  EXPECT_EQ(sk({"attrib", target, "KEEP-01"}).out, "KEEP-01 count 07 flags K-SF date 991231\n");
  EXPECT_EQ(sk({"cat", target, "KEEP-01"}).out, "K\r\n");
  EXPECT_EQ(sk({"fsck", target}).code, 0);
  // A name already on the target: nothing of the copy lands, not even
  // the files before it.
  const std::string before = read_file(target);
  auto r = sk({"cp", image, "ALSO-01", "KEEP-01", target});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, "KEEP-01 is on the floppy")) << r.err;
  EXPECT_EQ(read_file(target), before);
  EXPECT_EQ(sk({"cp", image, "NOSUCH", target}).code, 1);
  EXPECT_EQ(sk({"cp", image, "KEEP-01", image}).code, 2);
  ASSERT_EQ(sk({"cp", "--force", image, "*", target}).code, 0);
  EXPECT_EQ(sk({"ls", target}).out, "KEEP-01\nALSO-01\n");
}

TEST_F(SeveralFiles, ControlCharactersOfNamesReachNoTerminal) {
  add("EVIL-01", "text\r\n");
  // ESC and BEL in the volume name and a file name (EBCDIC 27h and 2Fh on
  // the floppy), as a crafted floppy has them.
  ASSERT_TRUE(edit_index(image, [](skfloppy::IndexImage i) {
    skfloppy::VolumeLabel(i).set_name("V\x1b]0\x07");
    skfloppy::LabelSlot(i, 0).set_name({'E', '\x1b', '[', '2', 'J', ' ', ' ', ' ', '0', '1'});
  }));
  const std::string db = dir / "cat.db";
  ASSERT_EQ(sk({"catalog", db, image}).code, 0);
  const std::vector<std::vector<std::string>> lines = {
      {"ls", image},           {"ls", "-l", image},    {"info", image}, {"label", image},
      {"attrib", image, "E*"}, {"search", db, "text"}, {"fsck", image}, {"cat", image, "E*", "NOSUCH"},
  };
  for (const auto& line : lines) {
    const auto r = sk(line);
    SCOPED_TRACE(line[0]);
    for (char c : {'\x1b', '\x07'}) {
      EXPECT_EQ(r.out.find(c), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(c), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(contains(sk({"ls", image}).out, "E\\x1b[2J-01\n"));
  EXPECT_TRUE(contains(sk({"label", image}).out, "volume V\\x1b]0\\x07 "));
  // JSON escapes them in its own way.
  EXPECT_TRUE(contains(sk({"ls", "--json", image}).out, "\"E\\u001b[2J-01\""));
}

TEST_F(SeveralFiles, FsckNamesTheImageOnEveryLineAndListsUnreadableOnes) {
  add("A-01", "A\r\n");
  ASSERT_TRUE(edit_index(image, [](skfloppy::IndexImage i) { skfloppy::LabelSlot(i, 0).set_field(47, "991399"); }));
  write_file(dir / "junk.img", "no floppy");
  const auto r = sk({"fsck", image, dir / "junk.img"});
  EXPECT_EQ(r.code, 1);
  const auto lines = std::count(r.out.begin(), r.out.end(), '\n');
  size_t named = 0;
  for (size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1)
    named += r.out.compare(at, image.size(), image) == 0 ||
             r.out.compare(at, (dir / "junk.img").size(), dir / "junk.img") == 0;
  EXPECT_EQ(static_cast<long>(named), lines) << r.out;
  EXPECT_TRUE(contains(r.out, dir / "junk.img" + ": cannot be checked: ")) << r.out;
}

// C0, DEL and C1 controls are escaped; other characters, whose UTF-8 bytes
// lie in the same ranges (C2 A2 is the cent sign), are not.
TEST(Wording, VisibleEscapesControlsOnly) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {Case{"A\x1b[2J", "A\\x1b[2J"}, Case{"\x07\x7f\t", "\\x07\\x7f\\x09"},
                        Case{"\xC2\x9B"
                             "1m",
                             "\\x9b1m"},
                        Case{"\xC2\xA2 日本 ｱ", "\xC2\xA2 日本 ｱ"}, Case{"x\xC2", "x\xC2"}})
    EXPECT_EQ(skdisk::visible(c.in), c.out) << c.in;
  EXPECT_EQ(skdisk::counted(1, "match", "matches"), "1 match");
  EXPECT_EQ(skdisk::counted(0, "image"), "0 images");
}

}  // namespace
