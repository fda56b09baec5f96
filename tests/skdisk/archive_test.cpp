// skdisk for archives: label dates kept as file times, the manifest of an
// extract, machine-readable output, columns by display width, a second
// extract over the first, outputs of a run killed while writing them, and
// images named in batches (one flush for many).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codetable/code_table.h"
#include "codetable/sample_table.h"
#include "skfloppy/volume.h"
#include "tests/corpus/damaged_images.h"
#include "tests/skdisk/failing_flush.h"
#include "tests/skdisk/test_support.h"

namespace {

namespace fs = std::filesystem;
using skdisk_test::add_raw;
using skdisk_test::sk;
using test::read_file;
using test::TempDir;
using test::write_file;

// The local calendar day and time of day of a file's modification time.
struct Stamp {
  int year, month, day, hour, minute;
  bool operator==(const Stamp&) const = default;
};
std::time_t fs_mtime(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

Stamp mtime_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  std::tm tm{};
  ::localtime_r(&st.st_mtime, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

// The value of a field of a one-line JSON object, as written: a string's
// text without its quotes, null, a number, true or false.
std::string field(const std::string& line, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex("\"" + key + "\": (\"([^\"]*)\"|[a-z0-9]+)"))) return "(none)";
  return m[2].matched ? m[2].str() : m[1].str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What sha256sum prints for the file.
std::string sha256sum(const TempDir& dir, const std::string& path) {
  const std::string out = dir / "sum";
  const std::string command = "sha256sum '" + path + "' > '" + out + "'";
  if (std::system(command.c_str()) != 0) return "(failed)";
  return read_file(out).substr(0, 64);
}

// A code table that gives the class A word 0111h a character and takes
// the character of the digit-set word 2311h away, and SK words that use
// both, then a word without a character, a line end and the end code:
// written as class marks, a digit mark and an unmapped-code mark.
std::string marks_table() {
  auto bytes = build_sample_table();
  auto set = [&](uint16_t word, uint16_t jis) {
    const size_t at = 0x60BE + (((word >> 8) - 1) * 128 + (word & 0x7F)) * 2;
    bytes[at] = static_cast<uint8_t>(jis >> 8);
    bytes[at + 1] = static_cast<uint8_t>(jis);
  };
  set(0x0111, 0x2422);
  set(0x2311, 0);
  return std::string(bytes.begin(), bytes.end());
}
std::vector<uint8_t> words_with_marks(const std::string& table_bytes) {
  CodeTable table;
  table.load_image(std::span(reinterpret_cast<const uint8_t*>(table_bytes.data()), table_bytes.size()));
  std::vector<uint16_t> words = {0x0111, 0x2311};
  for (uint16_t w = 0x0121; w < 0x3F00; ++w)
    if (table.character(w).kind == SkCharacter::kNone && !sample_table_reserved(w) && w != 0x2311) {
      words.push_back(w);
      break;
    }
  words.insert(words.end(), {0x1000, 0xFFFF});
  std::vector<uint8_t> bytes;
  for (uint16_t w : words) bytes.insert(bytes.end(), {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
  return bytes;
}

class Archive : public ::testing::Test {
 protected:
  void SetUp() override {
    image = dir / "vol.d88";
    ASSERT_EQ(sk({"mkfs", "-V", "ARC", image}).code, 0);
    write_file(dir / "text.txt", "ABC\r\n");
  }
  void put(const std::string& name, const std::string& date) {
    ASSERT_EQ(sk({"put", image, dir / "text.txt", name}).code, 0);
    if (!date.empty()) {
      ASSERT_EQ(sk({"attrib", image, name, "--date", date}).code, 0);
    }
  }
  TempDir dir;
  std::string image;
};

TEST(LabelDates, TwoDigitYearsAndTheCalendar) {
  struct Case {
    const char* yymmdd;
    int year, month, day;  // year 0: no date
  };
  for (const Case& c : std::vector<Case>{{"991231", 1999, 12, 31},
                                         {"800101", 1980, 1, 1},
                                         {"791231", 2079, 12, 31},
                                         {"000229", 2000, 2, 29},
                                         {"010229", 0, 0, 0},
                                         {"991301", 0, 0, 0},
                                         {"990431", 0, 0, 0},
                                         {"990100", 0, 0, 0},
                                         {"9912 1", 0, 0, 0},
                                         {"99123", 0, 0, 0}}) {
    const auto d = skfloppy::label_date(c.yymmdd);
    ASSERT_EQ(d.has_value(), c.year != 0) << c.yymmdd;
    if (d) {
      EXPECT_EQ((Stamp{d->year, d->month, d->day, 0, 0}), (Stamp{c.year, c.month, c.day, 0, 0})) << c.yymmdd;
    }
  }
}

TEST_F(Archive, LabelDatesBecomeFileTimes) {
  put("OLD-01", "991231");
  put("NEW-01", "050607");
  put("BAD-01", "991301");
  // The file system's own clock before the outputs are written.
  write_file(dir / "before", "");
  const std::time_t before = fs_mtime(dir / "before");
  ASSERT_EQ(sk({"get", image, "OLD-01", dir / "one.txt"}).code, 0);
  EXPECT_EQ(mtime_of(dir / "one.txt"), (Stamp{1999, 12, 31, 0, 0}));
  ASSERT_EQ(sk({"get", "-a", image, dir / "all"}).code, 0);
  ASSERT_EQ(sk({"extract", "-o", dir / "ex", image}).code, 0);
  for (const std::string out : {"all", "ex/vol"}) {
    EXPECT_EQ(mtime_of(dir / (out + "/OLD.01")), (Stamp{1999, 12, 31, 0, 0})) << out;
    EXPECT_EQ(mtime_of(dir / (out + "/NEW.01")), (Stamp{2005, 6, 7, 0, 0})) << out;
    // No date on the label: the time of writing.
    EXPECT_GE(fs_mtime(dir / (out + "/BAD.01")), before) << out;
  }
  const auto r = sk({"ls", "--json", image});
  EXPECT_NE(r.out.find("\"date\": \"991231\", \"iso_date\": \"1999-12-31\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"date\": \"991301\", \"iso_date\": null"), std::string::npos) << r.out;
}

TEST_F(Archive, TheManifestOfAnExtract) {
  put("PLAIN-01", "991231");
  write_file(dir / "marks.tbl", marks_table());
  ASSERT_TRUE(add_raw(image, "MARKS-01", words_with_marks(marks_table())));
  corpus::write_damaged_images(dir.path() / "corpus");
  const std::string damaged = dir / "corpus/crc-error.d88";
  const auto r = sk({"extract", "-o", dir / "ex", "--utf8", "--table", dir / "marks.tbl", "--manifest", dir / "m.jsonl",
                     image, damaged, dir / "missing.d88"});
  EXPECT_EQ(r.code, 1);
  const auto lines = lines_of(read_file(dir / "m.jsonl"));
  ASSERT_EQ(lines.size(), 1 + 2 + 1 + 3 + 1u) << read_file(dir / "m.jsonl");
  // One record per image, then its files, in the order of the command line.
  EXPECT_EQ(field(lines[0], "record"), "image");
  EXPECT_EQ(field(lines[0], "image"), image);
  EXPECT_EQ(field(lines[0], "sha256"), sha256sum(dir, image));
  EXPECT_EQ(field(lines[0], "size"), std::to_string(fs::file_size(image)));
  EXPECT_EQ(field(lines[0], "format"), "D88");
  EXPECT_EQ(field(lines[0], "volume"), "ARC");
  EXPECT_EQ(field(lines[0], "clean"), "true");
  int written = 0;
  for (const std::string& line : lines) {
    if (field(line, "record") != "file" || field(line, "output") == "null") continue;
    EXPECT_EQ(field(line, "sha256"), sha256sum(dir, field(line, "output"))) << line;
    EXPECT_EQ(field(line, "bytes"), std::to_string(fs::file_size(field(line, "output")))) << line;
    ++written;
  }
  EXPECT_EQ(written, 4);
  EXPECT_EQ(field(lines[1], "name"), "PLAIN-01");
  EXPECT_EQ(field(lines[1], "iso_date"), "1999-12-31");
  EXPECT_EQ(field(lines[1], "mtime"), "label date");
  EXPECT_EQ(field(lines[1], "words"), "128");
  EXPECT_EQ(field(lines[1], "unmapped"), "0");
  EXPECT_EQ(field(lines[2], "name"), "MARKS-01");
  EXPECT_EQ(field(lines[2], "unmapped"), "1");
  EXPECT_EQ(field(lines[2], "marks"), "3");
  // The damaged image: its fsck problem, and the file that does not read.
  EXPECT_EQ(field(lines[3], "image"), damaged);
  EXPECT_EQ(field(lines[3], "clean"), "false");
  EXPECT_NE(lines[3].find("BIG-01: sector 02010 cannot be read"), std::string::npos) << lines[3];
  bool big = false;
  for (size_t i = 4; i < 7; ++i) {
    if (field(lines[i], "name") != "BIG-01") continue;
    big = true;
    EXPECT_EQ(field(lines[i], "output"), "null");
    EXPECT_EQ(field(lines[i], "sha256"), "null");
    EXPECT_NE(field(lines[i], "read_error").find("sector 02010 cannot be read"), std::string::npos) << lines[i];
  }
  EXPECT_TRUE(big);
  EXPECT_EQ(field(lines[7], "error"), "no such file");
  EXPECT_EQ(field(lines[7], "sha256"), "null");

  // A manifest that cannot be written fails the run and leaves nothing.
  const auto bad = sk({"extract", "-o", dir / "ex", "--manifest", dir / "nodir/m.jsonl", image});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("nodir/m.jsonl"), std::string::npos) << bad.err;
}

TEST_F(Archive, MachineOutputNamesItsImages) {
  put("ONE-01", "991231");
  put("TWO-01", "");
  const std::string other = dir / "other.img";
  ASSERT_EQ(sk({"convert", image, other}).code, 0);
  corpus::write_damaged_images(dir.path() / "corpus");
  const std::string damaged = dir / "corpus/crc-error.d88";
  const std::string missing = dir / "missing.d88";

  auto r = sk({"info", "--jsonl", image, other, missing});
  EXPECT_EQ(r.code, 1);
  auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(field(lines[0], "image"), image);
  EXPECT_EQ(field(lines[0], "container"), "D88");
  EXPECT_EQ(field(lines[0], "files"), "2");
  EXPECT_EQ(field(lines[1], "image"), other);
  EXPECT_EQ(field(lines[1], "container"), "raw");
  EXPECT_EQ(field(lines[2], "image"), missing);
  EXPECT_EQ(field(lines[2], "error"), "no such file");
  // --json: one object for one image, an array for several.
  EXPECT_EQ(sk({"info", "--json", image}).out.substr(0, 11), "{\"image\": \"");
  EXPECT_EQ(sk({"info", "--json", image, other}).out.substr(0, 5), "[\n  {");
  const std::string text = sk({"info", image, other}).out;
  EXPECT_EQ(text.find("image:     " + image + "\ncontainer: D88\n"), 0u) << text;
  EXPECT_NE(text.find("\nimage:     " + other + "\ncontainer: raw\n"), std::string::npos) << text;

  r = sk({"fsck", "--jsonl", image, damaged});
  EXPECT_EQ(r.code, 1);
  lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(field(lines[0], "clean"), "true");
  EXPECT_EQ(field(lines[1], "image"), damaged);
  EXPECT_EQ(field(lines[1], "clean"), "false");
  EXPECT_NE(lines[1].find("BIG-01: sector 02010 cannot be read"), std::string::npos) << lines[1];
  EXPECT_EQ(sk({"fsck", image, other}).out, image + ": clean\n" + other + ": clean\n");

  // ls over a list of images, with a pattern.
  write_file(dir / "list", image + "\n" + other + "\n");
  r = sk({"ls", "--jsonl", "--files-from", dir / "list", "ONE*"});
  EXPECT_EQ(r.code, 0) << r.err;
  lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(field(lines[0], "name"), "ONE-01");
  EXPECT_EQ(field(lines[0], "image"), image);
  EXPECT_EQ(field(lines[1], "image"), other);
  EXPECT_EQ(sk({"ls", "--files-from", dir / "list"}).out,
            image + ":\nONE-01\nTWO-01\n\n" + other + ":\nONE-01\nTWO-01\n");

  EXPECT_EQ(sk({"ls", "--json", "--jsonl", image}).code, 2);
  EXPECT_EQ(sk({"ls", "--files-from", dir / "list", "A*", "B*"}).code, 2);
  EXPECT_EQ(sk({"ls", image, "A*", "B*"}).code, 2);
}

TEST_F(Archive, ListColumnsByDisplayWidth) {
  put("原稿-01", "");
  put("ｱｲｳ-01", "");
  put("ABCD-01", "");
  const auto r = sk({"ls", "-l", image});
  ASSERT_EQ(r.code, 0) << r.err;
  // A full-width character takes two columns, a half-width one one.
  for (const std::string name : {"原稿-01      ", "ｱｲｳ-01       ", "ABCD-01      "})
    EXPECT_NE(r.out.find(name + "00 -S-- "), std::string::npos) << r.out;
}

TEST_F(Archive, ASecondExtractKeepsWhatIsUnchangedAndReplacesTheRest) {
  put("SAME-01", "991231");
  put("EDIT-01", "991231");
  put("LINK-01", "991231");
  ASSERT_EQ(sk({"extract", "-o", dir / "ex", image}).code, 0);
  const std::string out = dir / "ex/vol";
  // A file of the same bytes whose label got another date takes that date.
  ASSERT_EQ(sk({"attrib", image, "SAME-01", "--date", "050607"}).code, 0);
  write_file(dir / "other.txt", "XYZ\r\n");
  ASSERT_EQ(sk({"put", "--force", image, dir / "other.txt", "EDIT-01"}).code, 0);
  // A name linked to a file elsewhere is replaced, never changed through
  // the link, even when it holds the same bytes.
  fs::create_hard_link(out + "/LINK.01", dir / "outside");
  ASSERT_EQ(sk({"attrib", image, "LINK-01", "--date", "050607"}).code, 0);
  const auto r = sk({"extract", "-o", dir / "ex", image});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(mtime_of(out + "/SAME.01"), (Stamp{2005, 6, 7, 0, 0}));
  EXPECT_EQ(read_file(out + "/EDIT.01"), read_file(dir / "other.txt") + "\x1A");
  struct stat after {
  }, link{};
  ASSERT_EQ(::stat((dir / "outside").c_str(), &after), 0);
  ASSERT_EQ(::stat((out + "/LINK.01").c_str(), &link), 0);
  EXPECT_NE(link.st_ino, after.st_ino);
  EXPECT_EQ(after.st_nlink, 1u);
  EXPECT_EQ(mtime_of(dir / "outside"), (Stamp{1999, 12, 31, 0, 0}));
  EXPECT_EQ(mtime_of(out + "/LINK.01"), (Stamp{2005, 6, 7, 0, 0}));
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
}

// A run killed by the kernel in the middle of writing an output (SIGXFSZ
// at the file size limit) leaves it absent under its name.
TEST_F(Archive, AKilledRunLeavesNoPartOfAnOutput) {
  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text += "ABCDEFGH\r\n";
  write_file(dir / "long.txt", long_text);
  ASSERT_EQ(sk({"put", image, dir / "long.txt", "LONG-01"}).code, 0);
  put("SHORT-01", "991231");
  struct Case {
    std::vector<std::string> args;
    rlim_t limit;  // below the output's size: the run dies writing it
  } cases[] = {
      {{"get", image, "LONG-01", dir / "out/long.txt"}, 100},
      {{"get", "-n", image, "LONG-01", dir / "out/long.txt"}, 100},
      {{"get", "-a", image, dir / "out"}, 100},
      {{"extract", "-o", dir / "out", image}, 100},
      {{"extract", "-o", dir / "ex", "--manifest", dir / "out/m.jsonl", image}, 200},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "ex");
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    if (c.args[3] == "--manifest") {
      // The files are written first: only the manifest passes the limit.
      ASSERT_EQ(sk({"rm", image, "LONG-01"}).code, 0);
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const rlimit none{0, 0}, size{c.limit, c.limit};
      ::setrlimit(RLIMIT_CORE, &none);
      ::setrlimit(RLIMIT_FSIZE, &size);
      ::_exit(sk(c.args).code == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << c.args[0] << " " << status;
    // Only the hidden folder the files of an image wait in may hold any of
    // it, and the next run into that directory takes the folder away.
    auto left = [&](bool hidden) {
      std::vector<std::string> found;
      for (const auto& e : fs::recursive_directory_iterator(dir / "out")) {
        const std::string at = e.path().lexically_relative(dir / "out").string();
        if (e.is_regular_file() && (hidden || at.find(".skdisk-") == std::string::npos)) found.push_back(at);
      }
      return found;
    };
    EXPECT_TRUE(left(false).empty()) << c.args[0] << ": " << testing::PrintToString(left(false));
    if (c.args[3] == "--manifest") continue;
    EXPECT_EQ(sk(c.args).code, 0) << c.args[0];
    for (const std::string& f : left(true)) EXPECT_EQ(f.find(".skdisk-"), std::string::npos) << c.args[0] << ": " << f;
  }
}

// extract -n with a manifest: a name already taken by something that is no
// regular file (a directory, a FIFO, whose read would never end) is kept,
// and the run says it has no checksum for it rather than leave it out.
TEST_F(Archive, AKeptNameThatIsNoFileIsAFailureOfTheManifest) {
  put("TEXT-01", "991231");
  for (const bool fifo : {false, true}) {
    fs::remove_all(dir / "ex");
    fs::create_directories(dir / "ex/vol");
    const std::string taken = dir / "ex/vol/TEXT.01";
    if (fifo) {
      ASSERT_EQ(::mkfifo(taken.c_str(), 0644), 0);
    } else {
      fs::create_directory(taken);
    }
    const auto r = sk({"extract", "-n", "-o", dir / "ex", "--manifest", dir / "m.jsonl", image});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("TEXT-01: it is no regular file"), std::string::npos) << r.err;
    const auto lines = lines_of(read_file(dir / "m.jsonl"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(field(lines[1], "sha256"), "null");
    EXPECT_NE(field(lines[1], "error").find("no regular file"), std::string::npos) << lines[1];
  }
}

// extract -n over an earlier extract of many files: each file kept is
// described in the manifest by what its name holds.
TEST_F(Archive, EveryKeptFileIsDescribedInTheManifest) {
  constexpr int kFiles = 12;
  for (int i = 0; i < kFiles; ++i) put("F" + std::to_string(10 + i) + "-01", "");
  ASSERT_EQ(sk({"extract", "-o", dir / "ex", image}).code, 0);
  const auto r = sk({"extract", "-n", "-o", dir / "ex", "--manifest", dir / "m.jsonl", image});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = lines_of(read_file(dir / "m.jsonl"));
  ASSERT_EQ(lines.size(), 1u + kFiles);
  for (int i = 0; i < kFiles; ++i) {
    const std::string& line = lines[1 + i];
    const std::string output = dir / ("ex/vol/F" + std::to_string(10 + i) + ".01");
    EXPECT_EQ(field(line, "output"), output) << line;
    EXPECT_EQ(field(line, "error"), "a file of that name was already there, kept (--no-clobber)") << line;
    EXPECT_EQ(field(line, "sha256"), sha256sum(dir, output)) << line;
  }
}

// Many images on few threads are flushed and named in batches: each lands
// whole under its name, the manifest keeps the order of the command line,
// and no hidden folder is left.
TEST_F(Archive, ManyImagesLandInBatchesInTheirOrder) {
  put("ONE-01", "991231");
  put("TWO-01", "");
  std::vector<std::string> args = {"extract", "-o", dir / "ex", "-j", "3", "--manifest", dir / "m.jsonl"};
  constexpr int kImages = 40;
  for (int i = 0; i < kImages; ++i) {
    const std::string copy = dir / ("v" + std::to_string(i) + ".d88");
    fs::copy_file(image, copy);
    args.push_back(copy);
  }
  const auto r = sk(args);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "40 images, 80 files extracted, 0 failures\n");
  const auto lines = lines_of(read_file(dir / "m.jsonl"));
  ASSERT_EQ(lines.size(), 3u * kImages);
  for (int i = 0; i < kImages; ++i) {
    const std::string stem = "v" + std::to_string(i);
    EXPECT_EQ(field(lines[3 * i], "image"), dir / (stem + ".d88"));
    EXPECT_EQ(field(lines[3 * i + 2], "output"), dir / ("ex/" + stem + "/TWO.01"));
    EXPECT_EQ(read_file(dir / ("ex/" + stem + "/ONE.01")), "ABC\r\n\x1A");
  }
  for (const auto& e : fs::recursive_directory_iterator(dir / "ex"))
    EXPECT_EQ(e.path().string().find(".skdisk-"), std::string::npos) << e.path();
}

// A flush that fails names none of the files it should have covered: the
// images fail with the reason, their hidden folders go, and a later run
// writes them all.
TEST_F(Archive, AFailedFlushNamesNothing) {
  put("ONE-01", "991231");
  fs::copy_file(image, dir / "second.d88");
  for (const char* into : {"new", "there"}) {
    const std::string out = dir / ("out-" + std::string(into));
    fs::create_directories(out);
    if (std::string(into) == "there") {
      // Into folders an earlier extract left: the files are named one by one.
      ASSERT_EQ(sk({"extract", "-o", out, image, dir / "second.d88"}).code, 0);
      ASSERT_EQ(sk({"put", image, dir / "text.txt", "TWO-01"}).code, 0);
      ASSERT_EQ(sk({"put", dir / "second.d88", dir / "text.txt", "TWO-01"}).code, 0);
    }
    skdisk_test::fail_next_flushes(1);
    const auto r = sk({"extract", "-o", out, "-j", "1", image, dir / "second.d88"});
    skdisk_test::fail_next_flushes(0);
    EXPECT_EQ(r.code, 1) << into;
    EXPECT_NE(r.err.find("cannot write " + out + "/vol: Input/output error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot write " + out + "/second: Input/output error"), std::string::npos) << r.err;
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(out))
      if (e.is_regular_file()) left.push_back(e.path().lexically_relative(out).string());
    std::sort(left.begin(), left.end());
    const std::vector<std::string> before = std::string(into) == "there"
                                                ? std::vector<std::string>{"second/ONE.01", "vol/ONE.01"}
                                                : std::vector<std::string>{};
    EXPECT_EQ(left, before) << into;
    ASSERT_EQ(sk({"extract", "-o", out, image, dir / "second.d88"}).code, 0) << into;
    EXPECT_EQ(read_file(out + "/second/ONE.01"), "ABC\r\n\x1A") << into;
  }
}

}  // namespace
