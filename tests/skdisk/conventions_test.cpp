// skdisk as Unix tools behave: images known by their content, "-" for the
// standard streams, shell patterns, --no-clobber, --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "pc98/disk/image_store.h"
#include "skfloppy/volume.h"
#include "suite_version.h"
#include "tests/skdisk/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using skdisk_test::sk;
using test::read_file;
using test::TempDir;
using test::write_file;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Standard input, as the in-process runs read it, from a buffer for the
// life of the object.
class StandardInput {
 public:
  // rdbuf(from) installs the new buffer and returns the one it replaces, which before_ keeps
  // without owning. The buffer behind from must outlive this object, so the tests declare it
  // first.
  explicit StandardInput(std::streambuf* from) : before_(std::cin.rdbuf(from)) { std::cin.clear(); }
  ~StandardInput() {
    // Locals go in reverse order of declaration, so std::cin gets its old buffer back before the
    // test's own buffer is destroyed. Without this, a later read would go through a dangling
    // pointer.
    std::cin.rdbuf(before_);
    std::cin.clear();
  }
  // A copy would put the old buffer back a second time, perhaps in the middle of another object's
  // life.
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

 private:
  std::streambuf* before_;
};

// A few bytes, then a read error.
class FailingInput : public std::streambuf {
 public:
  // The get area covers three of the four bytes, since the last is the literal's terminating zero.
  // A reader gets A, B and C, and the next request for a byte goes to underflow().
  FailingInput() { setg(bytes_, bytes_, bytes_ + 3); }

 protected:
  // std::istream's own read functions catch an exception from the buffer and set badbit, where a
  // plain end of input sets eofbit. That lets a reader tell a broken input from a short one.
  int_type underflow() override { throw std::runtime_error("read error"); }

 private:
  char bytes_[4] = "ABC";
};

// One volume with one file, in each of the three containers.
class Conventions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each step is an ASSERT because a fatal failure in SetUp() keeps the test body from running
    // on half-made images. A-01 is put before the two conversions, so all three containers hold
    // it.
    ASSERT_EQ(sk({"mkfs", "-V", "CONV", d88}).code, 0);
    write_file(dir / "t.txt", "ABC\r\n");
    ASSERT_EQ(sk({"put", d88, dir / "t.txt", "A-01"}).code, 0);
    ASSERT_EQ(sk({"convert", d88, imd}).code, 0);
    ASSERT_EQ(sk({"convert", d88, raw}).code, 0);
  }
  TempDir dir;
  // Members are initialised in order of declaration, so dir has to stand above the paths built
  // from it.
  const std::string d88 = dir / "vol.d88", imd = dir / "vol.imd", raw = dir / "vol.img";
};

TEST_F(Conventions, AnImageIsKnownByWhatItHoldsWhateverItsName) {
  struct Case {
    std::string from, name, container;
  };
  // Each copy gets an extension that points to another container, and the last has none, so a
  // choice made by name would fail the check on the container line.
  for (const Case& c : {Case{d88, "d88.img", "D88"}, Case{imd, "imd.d88", "IMD"}, Case{raw, "raw.imd", "raw"},
                        Case{d88, "noext", "D88"}}) {
    const std::string image = dir / c.name;
    fs::copy_file(c.from, image, fs::copy_options::overwrite_existing);
    const auto info = sk({"info", image});
    EXPECT_TRUE(contains(info.out, "container: " + c.container + "\n")) << c.name << ": " << info.err;
    // A write through the disk BIOS keeps the container the file holds.
    ASSERT_EQ(sk({"put", image, dir / "t.txt", "B-01"}).code, 0) << c.name;
    EXPECT_EQ(sk({"cat", image, "B-01"}).out, "ABC\r\n") << c.name;
    EXPECT_TRUE(contains(sk({"info", image}).out, "container: " + c.container + "\n")) << c.name;
  }
  // The put in the loop wrote this image back under a .d88 name, and it still starts with the IMD
  // signature.
  EXPECT_EQ(read_file(dir / "imd.d88").substr(0, 4), "IMD ");

  // Content that fits no container, whatever the name says.
  write_file(dir / "junk.img", std::string(5000, 'x'));
  auto r = sk({"ls", dir / "junk.img"});
  // Exit code 1 stands for an image or file that cannot be used. A command line that is itself
  // wrong gives 2, as with the unknown format hfe below.
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, "junk.img: no floppy image: no IMD signature")) << r.err;

  // --format overrides the content: a D88 followed by bytes that are no
  // further disk is read as D88 only when asked.
  write_file(dir / "tail.img", read_file(d88) + "trailing");
  EXPECT_EQ(sk({"ls", dir / "tail.img"}).code, 1);
  EXPECT_EQ(sk({"ls", "--format", "d88", dir / "tail.img"}).out, "A-01\n");
  // The option also takes its value after an equals sign and in capitals. The listing that follows
  // shows that the put reached the image despite the trailing bytes.
  EXPECT_EQ(sk({"put", "--format=D88", dir / "tail.img", dir / "t.txt", "C-01"}).code, 0);
  EXPECT_EQ(sk({"ls", "--format", "d88", dir / "tail.img"}).out, "A-01\nC-01\n");
  EXPECT_EQ(sk({"extract", "-o", dir / "ex", dir / "tail.img"}).code, 1);
  EXPECT_EQ(sk({"extract", "--format", "d88", "-o", dir / "ex", dir / "tail.img"}).code, 0);
  // extract makes a directory from the image's name without its extension and turns C-01 into
  // C.01. The extracted file ends in the 0x1A byte, which cat leaves out of its output.
  EXPECT_EQ(read_file(dir / "ex/tail/C.01"), std::string("ABC\r\n\x1A"));
  // A forced format is not a hint: when the content does not fit, the command fails and does not
  // fall back on detection.
  r = sk({"info", "--format", "imd", d88});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, "not an IMD image")) << r.err;
  EXPECT_EQ(sk({"info", "--format", "hfe", d88}).code, 2);
  // mkfs --format chooses the container of a new image.
  ASSERT_EQ(sk({"mkfs", "--format", "imd", dir / "new.img"}).code, 0);
  EXPECT_EQ(read_file(dir / "new.img").substr(0, 4), "IMD ");
}

TEST_F(Conventions, ConvertTakesItsOutputFormatFromToOrTheName) {
  ASSERT_EQ(sk({"convert", "--to", "imd", d88, dir / "out.bin"}).code, 0);
  EXPECT_TRUE(contains(sk({"info", dir / "out.bin"}).out, "container: IMD\n"));
  const auto r = sk({"convert", d88, dir / "out.dsk"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(contains(r.err, "out.dsk: the name tells no image format")) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out.dsk"));
  ASSERT_EQ(sk({"convert", "--to=raw", imd, dir / "back.d88"}).code, 0);
  // This raw image came by way of IMD and the fixture's came straight from the D88, so equal bytes
  // show that the detour changed no sector data. The .d88 name gives way to --to.
  EXPECT_EQ(read_file(dir / "back.d88"), read_file(raw));
}

TEST_F(Conventions, PatternsAreShellPatterns) {
  for (const char* name : {"B-02", "原稿-01"}) ASSERT_EQ(sk({"put", d88, dir / "t.txt", name}).code, 0) << name;
  struct Case {
    const char* pattern;
    const char* listed;
  };
  // Letters match in either case, so [ab] takes A-01 and B-02, and a dot in the pattern matches
  // the dash of B-02. The literal in two pieces joins to two question marks and -01; written in
  // one piece it would contain the trigraph for a tilde. Each question mark stands for one
  // character, not one byte, so the pair covers 原稿.
  for (const Case& c : {Case{"[ab]-0?", "A-01\nB-02\n"}, Case{"[!a]*", "B-02\n原稿-01\n"},
                        Case{"?"
                             "?-01",
                             "原稿-01\n"},
                        Case{"*.02", "B-02\n"}, Case{"a-01", "A-01\n"}, Case{"*-0[2-9]", "B-02\n"}}) {
    const auto r = sk({"ls", d88, c.pattern});
    EXPECT_EQ(r.code, 0) << c.pattern << ": " << r.err;
    EXPECT_EQ(r.out, c.listed) << c.pattern;
  }
  const auto r = sk({"ls", d88, "Z*"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "skdisk: " + d88 + ": no file matches Z*\n");
}

TEST_F(Conventions, LsAndInfoReadOnlyCylinderZero) {
  // A track past cylinder 0 that claims 511 sectors: that track is lost,
  // the labels and the file elsewhere still read.
  std::string bytes = read_file(d88);
  // char may be signed, and a byte of 0x80 or more would then extend its sign into the offset put
  // together below.
  const auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  // The D88 track table starts at 0x20 with four bytes for each track, so entry 9 is at 0x20 + 9 *
  // 4 = 0x44. Offsets are little-endian, and the low three bytes are enough here.
  const size_t track9 = at(0x44) | (at(0x45) << 8) | (at(0x46) << 16);
  // Bytes 4 and 5 of a D88 sector header hold the track's sector count, low byte first: 0xFF +
  // 0x01 * 256 = 511.
  bytes[track9 + 4] = '\xFF';
  bytes[track9 + 5] = '\x01';
  write_file(d88, bytes);
  EXPECT_EQ(sk({"ls", d88}).out, "A-01\n");
  EXPECT_EQ(sk({"info", d88}).code, 0);
  EXPECT_EQ(sk({"label", d88}).out, "volume CONV type TEXT\n");
  const auto r = sk({"cat", d88, "A-01"});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(Conventions, NoClobberKeepsWhatIsThere) {
  ASSERT_EQ(sk({"put", d88, dir / "t.txt", "B-01"}).code, 0);
  fs::create_directories(dir / "all");
  // The loop writes the old file into this directory before extract runs, so the directory has to
  // exist by then.
  fs::create_directories(dir / "ex/vol");
  struct Case {
    std::vector<std::string> line;
    std::string kept;     // an output already there
    std::string written;  // an output not there before, or ""
  };
  // The commands with many outputs have one file in the way and one not, which shows that a kept
  // file does not stop the rest. In the convert case -n wins over --force.
  const std::vector<Case> cases = {
      {{"get", "-n", d88, "A-01", dir / "a.txt"}, dir / "a.txt", ""},
      {{"get", "-a", "--no-clobber", d88, dir / "all"}, dir / "all/A.01", dir / "all/B.01"},
      {{"extract", "-n", "-o", dir / "ex", d88}, dir / "ex/vol/A.01", dir / "ex/vol/B.01"},
      {{"convert", "-n", "--force", d88, dir / "c.imd"}, dir / "c.imd", ""},
  };
  for (const Case& c : cases) {
    write_file(c.kept, "old");
    const auto r = sk(c.line);
    EXPECT_EQ(r.code, 0) << c.line[0] << ": " << r.err;
    EXPECT_TRUE(contains(r.err, "already there, kept (--no-clobber)")) << c.line[0] << ": " << r.err;
    EXPECT_EQ(read_file(c.kept), "old") << c.line[0];
    if (!c.written.empty()) {
      EXPECT_EQ(read_file(c.written), std::string("ABC\r\n\x1A")) << c.line[0];
    }
  }
  // The loop's extract left both A.01 and B.01 in place, so a second run finds nothing to write
  // and counts two.
  EXPECT_TRUE(contains(sk({"extract", "-n", "-o", dir / "ex", d88}).err, "2 files already there"));
  // A name not there yet is written as without -n.
  ASSERT_EQ(sk({"get", "-n", d88, "A-01", dir / "new.txt"}).code, 0);
  EXPECT_EQ(read_file(dir / "new.txt"), std::string("ABC\r\n\x1A"));
  EXPECT_EQ(sk({"cat", "-n", d88, "A-01"}).code, 2);
}

TEST_F(Conventions, DashIsStandardInputAndOutput) {
  {
    std::istringstream text("XYZ\r\n");
    const StandardInput in(text.rdbuf());
    ASSERT_EQ(sk({"put", d88, "-", "IN-01"}).code, 0);
  }
  EXPECT_EQ(sk({"get", d88, "IN-01", "-"}).out, std::string("XYZ\r\n\x1A"));
  EXPECT_EQ(sk({"put", d88, "-"}).code, 2);  // the name cannot come from the file's
  {
    // A read that fails half way writes nothing.
    const std::string before = read_file(d88);
    FailingInput failing;
    const StandardInput in(&failing);
    const auto r = sk({"put", d88, "-", "BAD-01"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "standard input cannot be read")) << r.err;
    EXPECT_EQ(read_file(d88), before);
  }
  // convert to standard output takes --to; an image read from standard
  // input is known by its content.
  EXPECT_EQ(sk({"convert", d88, "-"}).code, 2);
  const auto imd_out = sk({"convert", "--to", "imd", d88, "-"});
  ASSERT_EQ(imd_out.code, 0) << imd_out.err;
  EXPECT_EQ(imd_out.out.substr(0, 4), "IMD ");
  std::istringstream image(imd_out.out);
  const StandardInput in(image.rdbuf());
  ASSERT_EQ(sk({"convert", "-", dir / "back.d88"}).code, 0);
  EXPECT_EQ(sk({"ls", dir / "back.d88"}).out, "A-01\nIN-01\n");
  EXPECT_EQ(sk({"rm", "-", "A-01"}).code, 1);
}

TEST_F(Conventions, TheContainerCarriesTheVolumeNameAndItsWriter) {
  // The s suffix keeps the zero bytes in the expected string; a plain literal would end at the
  // first one and have length 4.
  EXPECT_EQ(read_file(d88).substr(0, 6), "CONV\0\0"s);
  ASSERT_EQ(sk({"label", d88, "-V", "ARCH02"}).code, 0);
  EXPECT_EQ(read_file(d88).substr(0, 7), "ARCH02\0"s);
  ASSERT_EQ(sk({"convert", "--force", d88, imd}).code, 0);
  const std::string head = read_file(imd).substr(0, 60);
  // Only the fixed start of the header line and the comment after it are compared, not the text
  // between them.
  EXPECT_EQ(head.substr(0, 10), "IMD 1.18: ");
  EXPECT_TRUE(contains(head, "\r\nskdisk " SUITE_VERSION "\r\n\x1A")) << head;
  ASSERT_EQ(sk({"convert", imd, dir / "back.d88"}).code, 0);
  EXPECT_EQ(read_file(dir / "back.d88").substr(0, 7), "ARCH02\0"s);
  ASSERT_EQ(sk({"mkfs", "-V", "NEW1", "--format", "imd", dir / "new.img"}).code, 0);
  EXPECT_TRUE(contains(read_file(dir / "new.img").substr(0, 60), "\r\nskdisk " SUITE_VERSION "\r\n\x1A"));
}

TEST_F(Conventions, ConvertWarnsOfWhatTheTargetCannotHold) {
  std::string error;
  auto loaded = pc98::load_image_file(d88, &error);
  ASSERT_TRUE(loaded) << error;
  pc98::DiskImage image = loaded->image;
  // These two sectors come on top of the 44 on cylinder 0, which gives the 46 in the warning. The
  // single damaged sector and the single emptied track below check the singular wording.
  image.tracks[4].sectors[0].deleted = image.tracks[4].sectors[1].deleted = true;
  image.tracks[5].sectors[0].crc_error = true;
  image.tracks[9].sectors.clear();
  image.write_protected = true;
  image.d88_more_disks.assign(700, 0);
  const auto bytes = pc98::serialise_image(image, &error);
  write_file(d88, std::string(bytes->begin(), bytes->end()));
  // A fresh cylinder 0 has 44 sectors of deleted data already.
  auto r = sk({"convert", "--force", d88, raw});
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* lost : {"46 sectors lose their deleted-data mark", "1 sector loses its data-error mark",
                           "1 unformatted track becomes a track of zeros in raw",
                           "the D88 write-protect flag is not kept", "the further disks of the D88 file (700 bytes)"})
    EXPECT_TRUE(contains(r.err, "skdisk: warning: " + raw + ": " + std::string(lost))) << r.err;
  EXPECT_EQ(sk({"cat", raw, "A-01"}).out, "ABC\r\n");
  // IMD keeps the marks: only what is D88's own is named.
  r = sk({"convert", "--force", d88, imd});
  EXPECT_EQ(r.code, 0);
  // The word mark occurs in both the deleted-data and the data-error warning, so one search rules
  // out both.
  EXPECT_FALSE(contains(r.err, "mark")) << r.err;
  EXPECT_TRUE(contains(r.err, "write-protect")) << r.err;
  // The IMD file has already lost the write-protect flag and the further disks, so this conversion
  // has nothing left to warn of.
  r = sk({"convert", "--force", imd, dir / "again.d88"});
  EXPECT_EQ(r.err, "");
}

TEST_F(Conventions, RefusedAddsAreWordedInEnglish) {
  // The adding rules refuse in the system's own words; skdisk says why in
  // its own.
  write_file(dir / "big.txt", std::string(1100000, 'A'));
  auto r = sk({"put", d88, dir / "big.txt", "BIG-01"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "skdisk: " + d88 + ": the floppy is full (no room after the highest end of data)\n");
  // Every slot a copy of A-01's label under a name of its own.
  ASSERT_TRUE(skdisk_test::edit_index(raw, [](skfloppy::IndexImage image) {
    const skfloppy::LabelSlot first(image, 0);
    // Slot 0 keeps A-01 and serves as the source, so the copying starts at 1.
    for (int s = 1; s < skfloppy::kSlotCount; ++s) {
      skfloppy::LabelSlot slot(image, s);
      std::copy(first.bytes().begin(), first.bytes().end(), slot.bytes().begin());
      // The name is set after the copy, which would otherwise overwrite it with A-01. Slot 1
      // becomes F1-01, slot 2 F2-01, and so on, so no two labels share a name.
      slot.set_name(*skfloppy::sk_name_from_display("F" + std::to_string(s) + "-01"));
    }
  }));
  r = sk({"put", raw, dir / "t.txt", "LAST-01"});
  EXPECT_EQ(r.err, "skdisk: " + raw + ": cylinder 0 has no free label slot\n");
  // Only the write bits are removed, so the image can still be read and the refusal concerns
  // writing alone.
  fs::permissions(imd, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  r = sk({"put", imd, dir / "t.txt", "B-01"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, imd + ": the image is write-protected")) << r.err;
}

TEST(Version, AnsweredAnywhereOnTheLine) {
  // The first element spells out its type so that the list's element type can be deduced; the
  // second then needs only braces. It names ls without an image and still succeeds, so --version
  // is answered before operands are required.
  for (const std::vector<std::string>& line : {std::vector<std::string>{"--version"}, {"ls", "--version"}}) {
    const auto r = sk(line);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "skdisk " SUITE_VERSION "\n");
  }
}

}  // namespace
