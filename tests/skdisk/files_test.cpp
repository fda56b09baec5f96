// Texts out of and into images: cat is the converter's output, put and cat
// round trips, names read off an image stay inside the chosen directory,
// extract over many images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codetable/code_table.h"
#include "codetable/sample_table.h"
#include "skfloppy/volume.h"
#include "tests/skdisk/test_support.h"

namespace {

namespace fs = std::filesystem;
using skdisk_test::add_raw;
using skdisk_test::edit_index;
using skdisk_test::sk;
using test::read_file;
using test::TempDir;
using test::write_file;

// Appends a word with its high byte first, so 0x1A1B becomes the bytes 1A 1B.
void word(std::vector<uint8_t>& out, uint16_t w) {
  out.push_back(static_cast<uint8_t>(w >> 8));
  out.push_back(static_cast<uint8_t>(w));
}

// SK words the decoder writes as characters, as a mark with hexadecimal
// digits (a word without a character), through a gaiji reference, and line
// ends, with the end code.
std::vector<uint8_t> mixed_words() {
  CodeTable table;
  const auto bytes = build_sample_table();
  table.load_image(bytes);
  std::vector<uint8_t> data;
  for (uint16_t w : {uint16_t{0x1A1B}, uint16_t{0x1D7F}, uint16_t{0x0E7A}, uint16_t{0x1000}}) word(data, w);
  // Looks the word up in the sample table instead of fixing it here: the first one that has no
  // character and is not reserved is taken, and the loop stops there. The tests that look for the
  // mark of an unmapped code depend on it.
  for (uint16_t w = 0x0121; w < 0x3F00; ++w)
    if (table.character(w).kind == SkCharacter::kNone && !sample_table_reserved(w)) {
      word(data, w);
      break;
    }
  word(data, 0x1000);
  const auto gaiji = sample_table_gaiji();
  if (!gaiji.empty()) {
    // The reference is followed by the number in decimal, one word for each digit from 0x2030 up,
    // so a number 12 would be written as 0x2031 0x2032.
    word(data, 0x300F);
    for (char c : std::to_string(gaiji[0].number)) word(data, static_cast<uint16_t>(0x2030 + (c - '0')));
  }
  word(data, 0x1000);
  word(data, 0xFFFF);
  return data;
}

// Gives each test a new volume with one file, MIX-01, stored as raw words, so that it can hold
// codes no text file would produce.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    image = dir / "vol.img";
    ASSERT_EQ(sk({"mkfs", "-V", "FILES", image}).code, 0);
    ASSERT_TRUE(add_raw(image, "MIX-01", mixed_words()));
  }
  TempDir dir;
  std::string image;
};

// Runs the separate converter program on the same image and compares its file with the output of
// cat, so the two cannot drift apart in how they decode a word.
TEST_F(Files, CatIsWhatTheConverterWrites) {
  const char* bin = std::getenv("SUITE_BIN");
  if (bin == nullptr) GTEST_SKIP() << "SUITE_BIN names the programs (set by ctest)";
  const fs::path bin_dir = bin;
  fs::create_directories(dir.path() / "dos");
  fs::copy_file(bin_dir / ".." / "share" / "SK78A.TBL", dir.path() / "dos" / "SK78A.TBL");
  // The environment file is 233 bytes with the name of the table at the start. The zero bytes
  // after the name end it.
  std::string env(233, '\0');
  env.replace(0, 9, "SK78A.TBL");
  write_file(dir / "dos/TX.ENV", env);
  auto q = [](const std::string& s) { return "'" + s + "'"; };
  // The settings that the caller's environment may hold are removed first, so the run depends only
  // on what is given here: drive A is the directory with the table, drive B the image.
  const std::string command =
      "cd " + q(dir.path().string()) +
      " && env -u PC98_STATE -u PC98_HEADLESS -u PC98_KEYS PC98_DRIVES=" + q("A=" + (dir / "dos") + " B=fd:" + image) +
      " TX5='A:\\' " + q((bin_dir / "txsk2pc").string()) + " B MIX-01 'A:\\OUT.TXT' 4000000 </dev/null >" +
      q(dir / "stdout") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir / "stdout");
  const std::string converted = read_file(dir / "dos/OUT.TXT");
  ASSERT_FALSE(converted.empty());
  ASSERT_EQ(converted.back(), '\x1A');
  const auto r = sk({"cat", "--table", dir / "dos/SK78A.TBL", image, "MIX-01"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The converter ends its file with 0x1A and cat does not, so that last byte is taken off before
  // the comparison.
  EXPECT_EQ(r.out, converted.substr(0, converted.size() - 1));
  EXPECT_NE(r.out.find("\xEB\xE8"), std::string::npos) << "the unmapped-code mark";
}

TEST_F(Files, PutAndCatRoundTripInBothEncodings) {
  const std::string sjis = sk({"cat", image, "MIX-01"}).out;
  const std::string utf8 = sk({"cat", "--utf8", image, "MIX-01"}).out;
  // The mark has no Unicode character: its private-use form.
  EXPECT_NE(utf8.find("\xF3\xBE\xAF\xA8"), std::string::npos);
  write_file(dir / "s.txt", sjis);
  write_file(dir / "u.txt", utf8);
  // The same text goes in once as Shift-JIS and once as UTF-8, and both copies must come out alike
  // in either encoding.
  ASSERT_EQ(sk({"put", image, dir / "s.txt", "S-01"}).code, 0);
  const auto r = sk({"put", "--utf8", image, dir / "u.txt", "U-01"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sk({"cat", image, "S-01"}).out, sjis);
  EXPECT_EQ(sk({"cat", image, "U-01"}).out, sjis);
  EXPECT_EQ(sk({"cat", "--utf8", image, "U-01"}).out, utf8);
  // Compares the stored words and not just the text: two different words could be shown as the
  // same characters, and the trip through UTF-8 must give back the original ones.
  EXPECT_EQ(sk({"cat", "--words", image, "U-01"}).out, sk({"cat", "--words", image, "MIX-01"}).out);
  EXPECT_EQ(sk({"cat", "--table", dir / "missing.tbl", image, "MIX-01"}).code, 1);
}

TEST_F(Files, NamesOffTheImageNeverLeaveTheDirectory) {
  ASSERT_TRUE(add_raw(image, "B-01", mixed_words()));
  ASSERT_TRUE(add_raw(image, "C-01", mixed_words()));
  ASSERT_TRUE(add_raw(image, "D-01", mixed_words()));
  // Writes the names straight into the index, each as ten characters padded with spaces, to get
  // labels that hold path separators and dots.
  ASSERT_TRUE(edit_index(image, [](skfloppy::IndexImage i) {
    auto name = [](const char* ten) {
      skfloppy::SkName n;
      std::copy(ten, ten + 10, n.begin());
      return n;
    };
    skfloppy::LabelSlot(i, 0).set_name(name("..        "));
    skfloppy::LabelSlot(i, 1).set_name(name("../x      "));
    skfloppy::LabelSlot(i, 2).set_name(name("A/B       "));
    skfloppy::LabelSlot(i, 3).set_name(name("/etc    ab"));
  }));
  // Two levels deep, so that a name climbing one level would show up in "out", which is listed
  // below.
  const fs::path out = dir.path() / "out" / "inner";
  // A link in the directory under a name that a label takes: replaced, not
  // followed.
  fs::create_directories(out);
  write_file(dir / "victim", "keep");
  fs::create_symlink(dir.path() / "victim", out / "A_B");
  auto r = sk({"get", "-a", image, out.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // A leading dot would hide the file: "_" goes before it.
  EXPECT_EQ(names, (std::vector<std::string>{"A_B", "_..", "_.._x", "_etc.ab"}));
  EXPECT_FALSE(fs::is_symlink(out / "A_B"));
  EXPECT_EQ(read_file(dir / "victim"), "keep");
  std::vector<std::string> above;
  for (const auto& e : fs::directory_iterator(dir.path() / "out")) above.push_back(e.path().filename().string());
  EXPECT_EQ(above, std::vector<std::string>{"inner"});
  EXPECT_FALSE(fs::exists(dir / "x"));

  // extract takes the same names.
  r = sk({"extract", "-o", dir / "ex", image});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "ex" / "vol" / "_.."));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "ex" / "vol" / "_.._x"));

  // A link planted where extract puts the image's directory is not followed.
  fs::create_directories(dir.path() / "ex2");
  fs::create_directories(dir.path() / "elsewhere");
  // extract names the directory after the image, here "vol". With a link of that name in place the
  // whole image must be refused and the directory it points to stay empty.
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "ex2" / "vol");
  r = sk({"extract", "-o", dir / "ex2", image});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("vol is a symbolic link, not followed"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "1 image, 0 files extracted, 1 failure in 1 image\n");
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

TEST_F(Files, ExtractManyImagesWithASummaryOfFailures) {
  fs::create_directories(dir.path() / "a");
  fs::create_directories(dir.path() / "b");
  fs::copy_file(image, dir / "a/vol.img");
  // Both images are called vol but lie in different directories, so their results would collide.
  // The second one has to get the directory vol-2.
  ASSERT_EQ(sk({"convert", image, dir / "b/vol.d88"}).code, 0);
  ASSERT_TRUE(add_raw(dir / "b/vol.d88", "TWO", mixed_words()));
  write_file(dir / "blank.d88", "");
  const auto r = sk({"extract", "-o", dir / "out", "-j", "2", "--utf8", dir / "a/vol.img", dir / "b/vol.d88",
                     dir / "blank.d88", dir / "missing.imd"});
  EXPECT_EQ(r.code, 1);
  // One file from the first image and two from the second make three. The empty and the missing
  // image count as one failure each and do not stop the others.
  EXPECT_EQ(r.out, "4 images, 3 files extracted, 2 failures in 2 images\n");
  EXPECT_NE(r.err.find("blank.d88: not an SK floppy"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("missing.imd: no such file"), std::string::npos) << r.err;
  const std::string utf8 = sk({"cat", "--utf8", image, "MIX-01"}).out;
  EXPECT_EQ(read_file(dir / "out/vol/MIX.01"), utf8);
  // Two jobs run at once, yet vol and vol-2 must follow the order of the arguments, not the order
  // in which the jobs finish.
  EXPECT_EQ(read_file(dir / "out/vol-2/MIX.01"), utf8);
  EXPECT_EQ(read_file(dir / "out/vol-2/TWO"), utf8);

  // The same list from a file (one path a line, blank lines and a CR
  // before the LF allowed) gives the same result.
  write_file(dir / "list.txt", dir / "a/vol.img" + "\r\n\n" + dir / "b/vol.d88" + "\n" + dir / "blank.d88" + "\n" +
                                   dir / "missing.imd" + "\n");
  const auto listed = sk({"extract", "-o", dir / "listed", "--utf8", "--files-from", dir / "list.txt"});
  EXPECT_EQ(listed.code, 1);
  EXPECT_EQ(listed.out, r.out);
  EXPECT_EQ(read_file(dir / "listed/vol-2/TWO"), utf8);
  EXPECT_EQ(sk({"extract", "-o", dir / "listed", "--files-from", dir / "nolist.txt"}).code, 1);

  // Shift-JIS with the final 0x1A, and a second run replaces what the
  // first wrote without leaving a temporary file.
  const std::string sjis = sk({"cat", image, "MIX-01"}).out + '\x1A';
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(sk({"extract", "-o", dir / "dos", "-j", "2", dir / "b/vol.d88"}).code, 0);
    EXPECT_EQ(read_file(dir / "dos/vol/MIX.01"), sjis);
    EXPECT_EQ(read_file(dir / "dos/vol/TWO"), sjis);
    // Exactly the two texts may be there after each run; a temporary file left over would make it
    // three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "dos" / "vol"), fs::directory_iterator()), 2);
  }
}

}  // namespace

namespace {

// Without --table, the table is looked up through TX.ENV in the directory that TX5 names on an
// emulated drive. The steps change the file and the drives one at a time to reach each outcome.
TEST_F(Files, TheTableThatTxEnvNames) {
  fs::create_directories(dir.path() / "tx5");
  std::string env(233, '\0');
  env.replace(0, 8, "NOPE.TBL");
  write_file(dir / "tx5/TX.ENV", env);
  ::setenv("PC98_DRIVES", ("A=" + (dir / "tx5")).c_str(), 1);
  ::setenv("TX5", "A:\\", 1);
  // A table that is named but not there must be an error and not a silent fall back to another
  // table, which could decode the text differently.
  auto r = sk({"cat", image, "MIX-01"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("NOPE.TBL (named in "), std::string::npos) << r.err;
  // Found whatever the case of its name on the host.
  const auto sample = build_sample_table();
  write_file(dir / "tx5/sk78a.tbl", std::string(sample.begin(), sample.end()));
  // Overwrites the nine bytes at the start; the zeros behind them still end the name, so nothing
  // is left of the earlier one.
  env.replace(0, 9, "SK78A.TBL");
  write_file(dir / "tx5/TX.ENV", env);
  r = sk({"cat", image, "MIX-01"});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string with_table = r.out;
  // A name with a drive: taken from that drive, which must be a directory.
  fs::create_directories(dir.path() / "tables");
  // Moved away from the directory of TX.ENV, so that it can only be found through the drive letter
  // in the name.
  fs::rename(dir / "tx5/sk78a.tbl", dir / "tables/Sk78a.Tbl");
  ::setenv("PC98_DRIVES", ("A=" + (dir / "tx5") + " B=" + (dir / "tables") + " C=fd:").c_str(), 1);
  env.replace(0, 12, "B:\\SK78A.TBL");
  write_file(dir / "tx5/TX.ENV", env);
  r = sk({"cat", image, "MIX-01"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, with_table);
  // Changes only the letter, from B to C. C is a floppy drive and not a directory, so the table
  // cannot be taken from it.
  env.replace(0, 1, "C");
  write_file(dir / "tx5/TX.ENV", env);
  r = sk({"cat", image, "MIX-01"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("C:\\SK78A.TBL named in TX.ENV is on no directory drive"), std::string::npos) << r.err;
  ::unsetenv("PC98_DRIVES");
  ::unsetenv("TX5");
  // With both variables unset, cat has to manage without TX.ENV and give the same text as with the
  // sample table. Unsetting them also keeps the settings from reaching later tests in this
  // process.
  EXPECT_EQ(with_table, sk({"cat", image, "MIX-01"}).out);
}

}  // namespace

namespace {

TEST_F(Files, ASecondLabelOfTheSameNameIsReportedNotFilledWithTheFirst) {
  write_file(dir / "t.txt", "ABC\r\n");
  ASSERT_EQ(sk({"put", image, dir / "t.txt", "TWIN-01"}).code, 0);
  // Copies the name in slot 0 over that in slot 1, so two labels with different texts are both
  // called MIX-01.
  ASSERT_TRUE(edit_index(
      image, [](skfloppy::IndexImage i) { skfloppy::LabelSlot(i, 1).set_name(skfloppy::LabelSlot(i, 0).name()); }));
  const auto r = sk({"get", "-a", image, dir / "out"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("MIX-01: slot 1 cannot be read: slot 0 holds the same name"), std::string::npos) << r.err;
  // The first label still gives its own text. The second must not appear as MIX.01~2, since a file
  // of that name would hold the text of slot 0 under the label of slot 1.
  EXPECT_EQ(read_file(dir / "out/MIX.01"), sk({"cat", image, "MIX-01"}).out + "\x1A");
  EXPECT_FALSE(fs::exists(dir / "out/MIX.01~2"));
}

}  // namespace
