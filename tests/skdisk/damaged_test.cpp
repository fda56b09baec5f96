// Damaged images: unreadable sectors fail the reading verbs with a message
// naming the file and the sector, and every reading verb answers every
// image of the corpus with an exit code and a message, never a crash.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pc98/disk/image_store.h"
#include "skfloppy/volume.h"
#include "tests/corpus/damaged_images.h"
#include "tests/skdisk/test_support.h"

namespace {

namespace fs = std::filesystem;
using skdisk_test::sk;
using test::read_file;
using test::TempDir;

// Runs the skdisk verbs over a corpus of broken images that is built once for the whole suite,
// since the tests only read it. A test that has to write copies an image into its own dir first,
// because a change to a corpus image would be seen by the tests after it. good.d88, the undamaged
// member of the corpus, supplies the text that the others are compared with.
class Damaged : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory has to exist before the images are written into it. It is held by pointer so
    // that TearDownTestSuite decides when it is deleted, not the end of the program.
    corpus_dir = new TempDir;
    images = corpus::write_damaged_images(corpus_dir->path());
  }
  static void TearDownTestSuite() {
    delete corpus_dir;
    corpus_dir = nullptr;
  }
  static std::string image(const std::string& name) { return *corpus_dir / name; }

  static TempDir* corpus_dir;
  static std::vector<corpus::DamagedImage> images;
  // One directory for each test, unlike corpus_dir: what a verb writes here is not seen by the
  // next test.
  TempDir dir;
};
TempDir* Damaged::corpus_dir = nullptr;
std::vector<corpus::DamagedImage> Damaged::images;

// Takes each image with the one file its damage hits, and expects the same message from every way
// of reading that file: to standard output, to a file, in bulk, and as a finding of fsck.
TEST_F(Damaged, AnUnreadableSectorFailsEveryVerbThatReadsIt) {
  struct Case {
    const char* image;
    const char* file;
    const char* message;  // after "IMAGE: FILE: "
  };
  // Sectors are written as two digits of cylinder, one of head and two of sector, so 01101 is
  // cylinder 1, head 1, sector 1. The messages stop before the closing parenthesis because they
  // are searched for as parts of a line, which leaves the rest of the reason free.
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
    // All three write to standard output. It has to stay empty on failure, so a program reading
    // from the pipe never takes the sectors before the bad one for the whole text.
    for (const std::vector<std::string>& verb : std::vector<std::vector<std::string>>{
             {"cat", path, c.file}, {"cat", "--words", path, c.file}, {"get", path, c.file, "-"}}) {
      const auto r = sk(verb);
      EXPECT_EQ(r.code, 1) << verb[0];
      EXPECT_EQ(r.out, "") << verb[0];
      EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    // With a named output the failure must leave no file behind, not even a short one.
    const std::string out = dir / (std::string(c.image) + ".txt");
    EXPECT_EQ(sk({"get", path, c.file, out}).code, 1);
    EXPECT_FALSE(fs::exists(out)) << "no file cut short";

    // The bulk verbs meet the bad file among good ones. They still have to give the message for
    // that file and exit with 1.
    auto r = sk({"get", "-a", path, dir / "all"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    r = sk({"extract", "-o", dir / "ex", path});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(" in 1 image\n"), std::string::npos) << r.out;
    // dir is shared by all cases of the loop, so the results are cleared before the next image
    // writes under the same names.
    fs::remove_all(dir / "all");
    fs::remove_all(dir / "ex");

    // fsck reports its findings on standard output, not on standard error. The text searched for
    // ends in "sector" without a space, so it matches both "sector 02010" and "sectors
    // 01101-01126".
    r = sk({"fsck", path});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find(std::string(c.file) + ": sector"), std::string::npos) << r.out;
  }
  // A whole missing track is one finding, not 26.
  auto r = sk({"fsck", image("missing-track.d88")});
  EXPECT_NE(r.out.find(image("missing-track.d88") + ": slot 1: BIG-01: sectors 01101-01126 cannot be read (status E0h"),
            std::string::npos)
      << r.out;
  // Together with the range above, this shows that the 26 sectors are counted as one problem.
  EXPECT_NE(r.out.find(": 1 problem\n"), std::string::npos) << r.out;
  // An unreadable cylinder 0 is named too.
  r = sk({"ls", image("cylinder0-crc.d88")});
  EXPECT_EQ(r.code, 1);
  // The refusal carries its cause in parentheses: without cylinder 0 there are no labels to read,
  // and the message says which sector stood in the way, here head 1, sector 4.
  EXPECT_NE(r.err.find("not an SK floppy (cylinder 0 cannot be read: sector 00104 cannot be read (status B0h"),
            std::string::npos)
      << r.err;
  r = sk({"extract", "-o", dir / "ex", image("no-cylinder0.d88")});
  EXPECT_NE(r.err.find("not an SK floppy (cylinder 0: sectors 00001-00026 cannot be read (status E0h"),
            std::string::npos)
      << r.err;
  // A bad sector after the end of a file on the same track is not that file's.
  r = sk({"cat", image("missing-sector.d88"), corpus::kBigFile});
  // The bad sector 03124 belongs to the last file. The big file ends earlier on that track, so
  // reading it must not fail because its last track has a fault somewhere.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, sk({"cat", image("good.d88"), corpus::kBigFile}).out);
}

// A container broken in one place - sector headers overwritten, an IMD or
// a raw dump cut short - loses the sectors it held there; every verb reads
// the rest, and the message says where the file is broken.
TEST_F(Damaged, ABrokenContainerLosesOnlyTheSectorsItHeld) {
  // Sorts the three files of an image into those that must read as in good.d88 and those that must
  // fail. The two lists together name all three, and the summary of extract is computed from their
  // sizes.
  struct Case {
    const char* image;
    std::vector<const char*> whole, damaged;
    const char* where;  // in the message of a damaged file
  };
  // D88 track 4 is cylinder 2, head 0, which only the big file uses. The other two containers lose
  // everything from the break to the end, so the last file goes with the big one. The offset
  // 0x7C00 is 31744: 29952 bytes lie before cylinder 2 head 1, and the remaining 1792 are 7
  // sectors of 256 bytes, so sector 8 is the first one lost.
  const std::vector<Case> cases = {
      {"broken-track.d88", {corpus::kSmallFile, corpus::kLastFile}, {corpus::kBigFile}, "(D88 track 4, byte 0x7"},
      {"cut.imd",
       {corpus::kSmallFile},
       {corpus::kBigFile, corpus::kLastFile},
       "the image file is broken at cylinder 1 head 1 from sector 1 on: the sector data breaks off (IMD byte 0x1E98)"},
      {"cut-in-track.img",
       {corpus::kSmallFile},
       {corpus::kBigFile, corpus::kLastFile},
       "the image file is broken at cylinder 2 head 1 from sector 8 on: the dump ends (raw byte 0x7C00)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const std::string path = image(c.image);
    auto r = sk({"ls", path});
    EXPECT_EQ(r.code, 0) << r.err;
    // The labels lie on cylinder 0, before any of the breaks, so ls still lists all three names in
    // order, the damaged ones included.
    EXPECT_EQ(r.out, std::string(corpus::kSmallFile) + "\n" + corpus::kBigFile + "\n" + corpus::kLastFile + "\n");
    EXPECT_EQ(sk({"info", path}).code, 0);
    for (const char* file : c.whole) {
      r = sk({"cat", path, file});
      EXPECT_EQ(r.code, 0) << file << ": " << r.err;
      // An exit code of 0 is not enough: the text must equal that of the undamaged image, or a
      // sector read from the wrong place after the break would pass.
      EXPECT_EQ(r.out, sk({"cat", image("good.d88"), file}).out) << file;
      EXPECT_EQ(sk({"get", path, file, "-"}).out, sk({"get", image("good.d88"), file, "-"}).out) << file;
    }
    for (const char* file : c.damaged) {
      r = sk({"cat", path, file});
      EXPECT_EQ(r.code, 1) << file;
      EXPECT_NE(r.err.find(path + ": " + file + ": sector "), std::string::npos) << r.err;
      // The message has to name the place in the container as well as the sector, since the break
      // is in the image file and not on the floppy it was read from.
      EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
    }
    r = sk({"fsck", path});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find(c.where), std::string::npos) << r.out;
    r = sk({"extract", "-o", dir / "ex", path});
    EXPECT_EQ(r.code, 1);
    // Builds the count with its plural, as the summary prints it. For cut.imd, with one whole and
    // two damaged files, the text is "1 file extracted, 2 failures in 1 image".
    auto counted = [](size_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); };
    EXPECT_NE(r.out.find(counted(c.whole.size(), "file") + " extracted, " + counted(c.damaged.size(), "failure") +
                         " in 1 image"),
              std::string::npos)
        << r.out;
    fs::remove_all(dir / "ex");
    // Converting a broken container succeeds, but the warning on standard error must say that the
    // lost sectors are left out, so the copy is not taken for a complete one.
    r = sk({"convert", "--force", path, dir / "copy.d88"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("broken part(s) of the file: their sectors cannot be read and are not in the copy"),
              std::string::npos)
        << r.err;
    // The catalogue takes a broken image too. The database is removed afterwards so that each case
    // starts a new one and counts its own image as the one catalogued.
    r = sk({"catalog", dir / "cat.sqlite", path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("1 catalogued"), std::string::npos) << r.out;
    fs::remove(dir / "cat.sqlite");
  }
}

// Writes that land in place pass by a D88 sector stored without data (it
// has no bytes to copy) and keep it so.
// A raw dump that broke off inside a sector: its files before the cut read,
// and fsck says the image is broken even where no file lay.
TEST_F(Damaged, ARawDumpCutInsideASectorReadsUpToTheCut) {
  const std::string whole = dir / "whole.img", cut = dir / "cut.img";
  ASSERT_EQ(sk({"mkfs", whole}).code, 0);
  test::write_file(dir / "t.txt", "ABC\r\n");
  ASSERT_EQ(sk({"put", whole, dir / "t.txt", "A-01"}).code, 0);
  // Cuts at byte 20000, which is 0x4E20 in the message below. A-01, the first file on a new
  // volume, lies before that point.
  test::write_file(cut, test::read_file(whole).substr(0, 20000));
  EXPECT_EQ(sk({"cat", cut, "A-01"}).out, "ABC\r\n");
  const auto r = sk({"fsck", cut});
  EXPECT_EQ(r.code, 1);
  // The tracks before cylinder 1 head 1 take 3328 + 2 * 6656 = 16640 bytes. That leaves 3360,
  // which is 13 whole sectors of 256 bytes and 32 bytes of the next, so sector 14 is broken
  // although part of it is there.
  EXPECT_NE(
      r.out.find("the image file is broken at cylinder 1 head 1 from sector 14 on: the dump ends (raw byte 0x4E20)"),
      std::string::npos)
      << r.out;
}

TEST_F(Damaged, WritesBesideASectorWithoutDataLandAndKeepIt) {
  const std::string path = dir / "v.d88";
  // The verbs below change the image, so they work on a copy and the shared corpus stays as it was
  // written.
  fs::copy_file(image("no-data-sector.d88"), path);
  test::write_file(dir / "t.txt", "ABC\r\n");
  // The order matters: each verb needs the name the one before it left, so NEW-01 is put, renamed
  // to OLD-01 and then removed. The volume label is changed last.
  for (const std::vector<std::string>& verb :
       std::vector<std::vector<std::string>>{{"put", path, dir / "t.txt", "NEW-01"},
                                             {"ren", path, "NEW-01", "OLD-01"},
                                             {"rm", path, "OLD-01"},
                                             {"label", path, "-V", "RENAME"}}) {
    const auto r = sk(verb);
    EXPECT_EQ(r.code, 0) << verb[0] << ": " << r.err;
  }
  EXPECT_EQ(sk({"label", path}).out, "volume RENAME type TEXT\n");
  std::string error;
  // Reads the container through the library instead of a verb, because only there can a sector
  // stored without data be told from one filled with some value. The last sector stored for
  // cylinder 76 head 1 must still have no bytes after four writes.
  const auto loaded = pc98::load_image_file(path, &error);
  ASSERT_TRUE(loaded) << error;
  EXPECT_TRUE(loaded->image.track(76, 1)->sectors.back().data.empty());
}

// An empty result with exit code 0 would look like an empty text. A label whose extent gives no
// sector to read must therefore fail, in cat as well as in extract, while the other two files
// still come out.
TEST_F(Damaged, ALabelThatNamesNoSectorIsAFailureNotAnEmptyText) {
  for (const char* name : {"no-data-label.img", "garbage-extent.img"}) {
    SCOPED_TRACE(name);
    const std::string path = image(name);
    // The two images spoil different labels: no-data-label.img that of the last file,
    // garbage-extent.img that of the small one.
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

// Checks no particular text here, only that each pair of verb and image ends in an allowed exit
// code and that a failure is explained. A new image in the corpus is covered without a change to
// this test.
TEST_F(Damaged, EveryReadingVerbAnswersEveryImage) {
  // With an empty corpus the loop below would pass without having run anything, so a minimum size
  // is required first.
  ASSERT_GT(images.size(), 20u);
  for (const corpus::DamagedImage& d : images) {
    SCOPED_TRACE(d.name + ": " + d.what);
    const std::string path = image(d.name);
    // Verbs that write get paths under dir, so the corpus images are only read. Both runs of
    // extract share one directory, which means the second, with --salvage, meets the results of
    // the first.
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
        {"extract", "--salvage", "-o", dir / "ex", path},
        {"cat", "--salvage", path, corpus::kBigFile},
        {"ls", "--deleted", "--json", path},
        {"salvage", "-o", dir / "sv", path},
        {"convert", "--force", path, dir / "copy.imd"},
        {"convert", "--force", path, dir / "copy.img"},
    };
    for (const auto& verb : verbs) {
      const auto r = sk(verb);
      SCOPED_TRACE(verb[0] + ": " + r.err);
      // salvage answers every image it can parse, whatever its labels.
      const bool fine = d.name == "good.d88" || ((verb[0] == "convert" || verb[0] == "salvage") && r.code == 0);
      if (fine) {
        EXPECT_EQ(r.code, 0) << verb[0] << ": " << r.err;
      } else {
        EXPECT_TRUE(r.code == 0 || r.code == 1) << verb[0] << " answered " << r.code;
        // A failure always says why (fsck in its findings).
        if (r.code != 0) {
          // The two streams differ: fsck lists what it found on standard output, while the other
          // verbs explain themselves on standard error with the program's name in front.
          EXPECT_TRUE(r.err.find("skdisk: ") != std::string::npos ||
                      (verb[0] == "fsck" && r.out.find("problem") != std::string::npos));
        }
      }
    }
    fs::remove_all(dir / "all");
    fs::remove_all(dir / "ex");
    fs::remove_all(dir / "sv");
  }
  // What the good image holds, read through the damage where it can be.
  EXPECT_EQ(sk({"cat", image("crc-error.d88"), corpus::kLastFile}).out,
            sk({"cat", image("good.d88"), corpus::kLastFile}).out);
}

// Each damaged file is named with the sectors lost and why by every verb
// that describes files, and --salvage reads the rest of it in order.
TEST_F(Damaged, EveryFilesDamageIsKnownAndSalvagedInOrder) {
  // Gives the loss as the verbs should describe it: the first sector, the reason as a fixed word,
  // and the number of sectors where it is known. A count of -1 skips the checks that need a
  // number.
  struct Case {
    const char* image;
    const char* file;
    const char* first;  // the first sector lost
    const char* why;
    int lost;  // sectors lost, -1: not counted here
  };
  // The reason is the same word for each kind of container: a D88 sector with status B0h and an
  // IMD error sector are both "crc-error". In truncated.img the loss begins at 03122, the first
  // sector of the last file, so no text is left before the first mark.
  const std::vector<Case> cases = {
      {"missing-track.d88", corpus::kBigFile, "01101", "missing", 26},
      {"crc-error.d88", corpus::kBigFile, "02010", "crc-error", 1},
      {"missing-sector.d88", corpus::kLastFile, "03124", "missing", 1},
      {"error-sector.imd", corpus::kLastFile, "04001", "crc-error", 1},
      {"unavailable-sector.imd", corpus::kSmallFile, "01001", "crc-error", 1},
      {"truncated.img", corpus::kLastFile, "03122", "beyond-container", -1},
  };
  // The two-byte Shift-JIS character that stands in the salvaged text for a sector that could not
  // be read.
  const std::string geta = "\x81\xAC";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const std::string path = image(c.image);
    const std::string why = std::string("; ") + c.why + ")";

    auto r = sk({"fsck", path});
    EXPECT_NE(r.out.find(path + ": slot "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string(c.file) + ": sector"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(why), std::string::npos) << r.out;

    // ls -l: a mark after the extent of the damaged file, none on a whole one.
    r = sk({"ls", "-l", path});
    for (const std::string file : {corpus::kSmallFile, corpus::kBigFile, corpus::kLastFile}) {
      const size_t at = r.out.find(file + " ");
      ASSERT_NE(at, std::string::npos) << r.out;
      const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
      // Whether a file is damaged is asked of cat, not taken from the table, so the mark in the
      // listing is checked against what reading the file really does, for all three files.
      const bool damaged = sk({"cat", path, file}).code != 0;
      EXPECT_EQ(line.size() > 2 && line.substr(line.size() - 2) == " !", damaged) << line;
    }

    r = sk({"info", "--json", path});
    EXPECT_NE(r.out.find("\"first\": \"" + std::string(c.first) + "\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("\"why\": \"") + c.why + "\""), std::string::npos) << r.out;

    // Without --salvage the file fails and its record says what was lost.
    r = sk({"extract", "-o", dir / "ex", "--manifest", dir / "m.jsonl", path});
    EXPECT_EQ(r.code, 1);
    std::string manifest = read_file(dir / "m.jsonl");
    // Cuts out the record of this file, from its name to the end of the line, so that the checks
    // below cannot match another file's record. If the name were absent, find would give npos and
    // substr would throw, which also fails the test.
    std::string record = manifest.substr(manifest.find("\"name\": \"" + std::string(c.file) + "\""));
    record = record.substr(0, record.find('\n'));
    // "partial" is false because nothing was written for the file, yet the damage is recorded all
    // the same, beginning with the first sector lost.
    EXPECT_NE(record.find("\"partial\": false, \"damage\": {\"sectors\": [{\"first\": \"" + std::string(c.first)),
              std::string::npos)
        << record;
    if (c.lost > 0) {
      // A sector of 256 bytes holds 128 two-byte words, so the missing track of 26 sectors gives
      // 3328 words and a single bad sector 128.
      EXPECT_NE(record.find("\"words_lost\": " + std::to_string(128 * c.lost)), std::string::npos) << record;
    }

    // With it, the file is written under a name that says it is partial.
    r = sk({"extract", "--salvage", "-o", dir / "sx", "--manifest", dir / "s.jsonl", path});
    EXPECT_NE(r.err.find("partial"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(" of them partial), 0 failures"), std::string::npos) << r.out;
    manifest = read_file(dir / "s.jsonl");
    record = manifest.substr(manifest.find("\"name\": \"" + std::string(c.file) + "\""));
    record = record.substr(0, record.find('\n'));
    EXPECT_NE(record.find("\"partial\": true"), std::string::npos) << record;
    EXPECT_NE(record.find(".partial\""), std::string::npos) << record;

    // cat --salvage: the whole text where it reads, a mark for each lost
    // sector, nothing out of order.
    const std::string good = sk({"cat", image("good.d88"), c.file}).out;
    r = sk({"cat", "--salvage", path, c.file});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("partial text"), std::string::npos) << r.err;
    const std::string& text = r.out;
    // The first and last mark divide the salvaged text into a head, a run of marks and a tail.
    // Each part is compared with the good text separately, because the length of the lost text is
    // not known.
    const size_t first_mark = text.find(geta), last_mark = text.rfind(geta);
    ASSERT_NE(first_mark, std::string::npos);
    int marks = 0;
    // Steps over both bytes of a mark, so each is counted once.
    for (size_t at = text.find(geta); at != std::string::npos; at = text.find(geta, at + 2)) ++marks;
    if (c.lost > 0) {
      EXPECT_EQ(marks, c.lost);
    }
    const std::string head = text.substr(0, first_mark), tail = text.substr(last_mark + 2);
    // The head must be the beginning of the good text and the tail its end. Sectors put together
    // in the wrong order, or text shifted after the gap, would break one of the two.
    EXPECT_EQ(good.substr(0, head.size()), head);
    EXPECT_TRUE(tail.size() <= good.size() && good.substr(good.size() - tail.size()) == tail);
    // Between the first and last mark there may be nothing but marks, since the sectors lost in
    // each case lie next to each other. For the missing track that is 26 marks, or 52 bytes.
    EXPECT_EQ(text.substr(first_mark, last_mark + 2 - first_mark), [&] {
      std::string m;
      for (int i = 0; i < marks; ++i) m += geta;
      return m;
    }());
    EXPECT_EQ(sk({"get", "--salvage", path, c.file, dir / "one"}).code, 0);
    // get writes the same text as cat and adds the end-of-file byte 0x1A, which cat leaves out.
    EXPECT_EQ(read_file(dir / "one"), text + "\x1A");
    fs::remove_all(dir / "ex");
    fs::remove_all(dir / "sx");
  }
  // A whole file reads the same with --salvage, and get -a names only the
  // damaged one partial.
  EXPECT_EQ(sk({"cat", "--salvage", image("crc-error.d88"), corpus::kLastFile}).out,
            sk({"cat", image("good.d88"), corpus::kLastFile}).out);
  EXPECT_EQ(sk({"get", "-a", "--salvage", image("crc-error.d88"), dir / "all"}).code, 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path() / "all")) names.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.01", "BIG.01.partial", "LAST.01"}));
}

// Texts come back by their content alone where cylinder 0 is lost.
TEST_F(Damaged, SalvageFindsTheTextsWithoutLabels) {
  // Goes through a raw image because there cylinder 0 is simply the first bytes of the file and
  // can be overwritten without touching any container headers.
  ASSERT_EQ(sk({"convert", image("good.d88"), dir / "plain.img"}).code, 0);
  std::string raw = read_file(dir / "plain.img");
  // Wipes the volume's index and with it all labels. The texts themselves lie after it and stay as
  // they were.
  std::fill(raw.begin(), raw.begin() + skfloppy::kIndexImageBytes, '\0');
  test::write_file(dir / "zeroed.img", raw);
  auto r = sk({"salvage", "-o", dir / "out", dir / "zeroed.img"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "zeroed.img"), raw) << "the image is only read";
  const std::string manifest = read_file(dir / "out/salvage.jsonl");
  // Without labels a text is named after the sector it starts at, so the small file at cylinder 1,
  // head 0, sector 1 becomes 01001.TXT. The result must still equal what get writes from the good
  // image, final 0x1A included.
  const std::vector<std::pair<std::string, std::string>> found = {
      {"01001.TXT", corpus::kSmallFile}, {"01002.TXT", corpus::kBigFile}, {"03122.TXT", corpus::kLastFile}};
  for (const auto& [output, file] : found) {
    SCOPED_TRACE(output);
    EXPECT_EQ(read_file(dir / ("out/" + output)), sk({"get", image("good.d88"), file, "-"}).out);
    EXPECT_NE(manifest.find(output + "\", \"first\""), std::string::npos) << manifest;
  }
  EXPECT_NE(manifest.find("\"texts\": 3"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("\"confidence\": 1.00"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("\"end\": \"end-code\", \"after_lost\": false"), std::string::npos) << manifest;
  // Again into the same directory: the texts are replaced, nothing else
  // is left there.
  ASSERT_EQ(sk({"salvage", "-o", dir / "out", dir / "zeroed.img"}).code, 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path() / "out")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"01001.TXT", "01002.TXT", "03122.TXT", "salvage.jsonl"}));
  EXPECT_EQ(read_file(dir / "out/01002.TXT"), sk({"get", image("good.d88"), corpus::kBigFile, "-"}).out);

  // Labels that read name the texts; a lost sector leaves its mark and a
  // partial name.
  r = sk({"salvage", "-o", dir / "crc", image("crc-error.d88")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "crc/03122-LAST.01"), sk({"get", image("good.d88"), corpus::kLastFile, "-"}).out);
  const std::string big = read_file(dir / "crc/01002-BIG.01.partial");
  EXPECT_NE(big.find("\x81\xAC"), std::string::npos);
  // For a damaged text, salvage and get --salvage must agree byte for byte, so the marks stand in
  // the same places whichever way it is read.
  EXPECT_EQ(big, sk({"get", "--salvage", image("crc-error.d88"), corpus::kBigFile, "-"}).out);

  // A label left in a free slot names its text; one whose extent runs from
  // inside a text into the format's fill is no text's and splits none.
  const std::string left = dir / "left.d88";
  test::write_file(left, read_file(image("good.d88")));
  // Blanking the identifier of slot 1 frees the slot but leaves the name and extent of BIG-01 in
  // it. Slot 10 becomes a stray label: all 128 bytes of slot 0 are copied first and the extent is
  // set afterwards, since the copy would overwrite it. The extent starts at 03123, the second
  // sector of the last file.
  ASSERT_TRUE(skdisk_test::edit_index(left, [](skfloppy::IndexImage i) {
    skfloppy::LabelSlot(i, 1).set_field(skfloppy::label::kId, "    ");
    skfloppy::LabelSlot stray(i, 10);
    stray.set_field(0, skfloppy::LabelSlot(i, 0).field(0, 128));
    stray.set_field(skfloppy::label::kExtentBegin, "03123");
    stray.set_field(skfloppy::label::kEndOfData, "70011");
  }));
  r = sk({"salvage", "-o", dir / "left", left});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "left/01002-BIG.01"), sk({"get", image("good.d88"), corpus::kBigFile, "-"}).out);
  const std::string left_manifest = read_file(dir / "left/salvage.jsonl");
  EXPECT_NE(left_manifest.find("\"label\": {\"slot\": 1, \"name\": \"BIG-01\", \"deleted\": true}"), std::string::npos)
      << left_manifest;
  EXPECT_EQ(read_file(dir / "left/03122-LAST.01"), sk({"get", image("good.d88"), corpus::kLastFile, "-"}).out);
  // Had the stray label been believed, a text beginning at 03123 would be listed and the last file
  // cut in two.
  EXPECT_EQ(left_manifest.find("\"first\": \"03123\""), std::string::npos) << left_manifest;
}

}  // namespace

namespace {

// The program itself, its standard output on a full device.
TEST(FullOutput, EveryVerbThatWritesAResultFailsOnAFullDevice) {
  const char* bin = std::getenv("SUITE_BIN");
  if (bin == nullptr) GTEST_SKIP() << "SUITE_BIN names the programs (set by ctest)";
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string image = dir / "vol.d88";
  ASSERT_EQ(sk({"mkfs", image}).code, 0);
  test::write_file(dir / "t.txt", "ABC\r\n");
  ASSERT_EQ(sk({"put", image, dir / "t.txt", "A-01"}).code, 0);
  const std::string skdisk = (fs::path(bin) / "skdisk").string();
  for (const std::string verb : {"cat IMAGE A-01", "cat --words IMAGE A-01", "get IMAGE A-01 -", "ls -l IMAGE",
                                 "info IMAGE", "fsck IMAGE", "label IMAGE", "--help"}) {
    SCOPED_TRACE(verb);
    std::string args = verb;
    // Puts the quoted path in place of the five letters of IMAGE. --help has no such word and is
    // run unchanged.
    if (const size_t at = args.find("IMAGE"); at != std::string::npos) args.replace(at, 5, "'" + image + "'");
    const std::string command = "'" + skdisk + "' " + args;
    // The same command must first succeed with its output thrown away, so that the failure on the
    // next line can only come from the full device.
    EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0);
    const int status = std::system((command + " >/dev/full 2>'" + (dir / "err") + "'").c_str());
    // system returns a wait status, not an exit code. It is taken apart here so that a program
    // killed by a signal does not count as one that failed properly.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(read_file(dir / "err").find("skdisk: "), std::string::npos) << read_file(dir / "err");
  }
}

}  // namespace
