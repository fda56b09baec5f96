/*
 * Runs the SK-to-DOS text converter from its command line to the written file, with a floppy in
 * memory as drive B and a temporary host directory as drive A. Text is turned into SK words
 * through the sample table, stored on the fake floppy under a file label, converted back and
 * compared byte for byte. Exit codes, dialogs, queued keys and the count of disk reads show which
 * path a run took. A fourth argument, the output limit, makes a run quiet; without it the
 * converter may ask questions. The last tests call the argument helpers alone, without the
 * fixture.
 */
#include "sk2pc/sk2pc_driver.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "codetable/sample_table.h"
#include "pc98/core/bios.h"
#include "pc98/core/drive_map.h"
#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "pc98/keyboard/keycodes.h"
#include "tests/sk2pc/fake_floppy.h"
#include "tests/sk2pc/sk_test_util.h"
#include "tests/support/fixture.h"
#include "tests/support/vram.h"

namespace fs = std::filesystem;

namespace {

using sktest::TableBuilder;

// Shift-JIS text to SK words through a table's JIS-to-SK entries.
std::vector<uint16_t> to_sk(const std::string& sjis, const CodeTable& t) {
  std::vector<uint16_t> words;
  for (size_t i = 0; i < sjis.size(); ++i) {
    auto b = static_cast<uint8_t>(sjis[i]);
    // A CR LF pair becomes the single word 1000h. A CR without LF goes through the table like any
    // other byte.
    if (b == 0x0D && i + 1 < sjis.size() && sjis[i + 1] == 0x0A) {
      words.push_back(0x1000);
      ++i;
      continue;
    }
    uint16_t code = b;
    if (pc98::sjis::is_lead(b)) {
      // Takes the second byte as well, so the text must not end in the middle of a character.
      unsigned s1 = b, s2 = static_cast<uint8_t>(sjis[++i]);
      // Two JIS rows share a lead byte, and a second byte from 9Fh up selects the later one. For
      // 日, 93FAh: (93h - 70h) * 2 = 46h and FAh - 7Eh = 7Ch, so the code is 467Ch.
      unsigned j1 = (s1 - (s1 >= 0xE0 ? 0xB0 : 0x70)) * 2 - (s2 < 0x9F ? 1 : 0);
      // Below 9Fh the second bytes skip 7Fh, so those from 80h up subtract one more. For Ａ, 8260h,
      // the row is 24h - 1 = 23h and the column 60h - 1Fh = 41h.
      unsigned j2 = s2 < 0x9F ? s2 - (s2 >= 0x80 ? 0x20 : 0x1F) : s2 - 0x7E;
      code = static_cast<uint16_t>(j1 << 8 | j2);
    }
    uint16_t sk = t.entry(jis_to_sk_offset(code));
    // The top bit marks a gaiji, and the low 15 bits are its number. It is written as 300Fh and
    // decimal digits without leading zeros: 8012h gives 300Fh, 2031h, 2038h for number 18.
    if (sk & 0x8000) {  // through a gaiji reference
      words.push_back(0x300F);
      std::string n = std::to_string(sk & 0x7FFF);
      for (char c : n) words.push_back(static_cast<uint16_t>(0x2030 + (c - '0')));
      continue;
    }
    words.push_back(sk);
  }
  return words;
}

std::vector<uint8_t> word_bytes(const std::vector<uint16_t>& words) { return sktest::WordBytes(words).bytes; }

class Sk2pcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp.path();
    pc98::DriveMap map;
    pc98::DriveMapEntry a;
    a.letter = 'A';
    a.kind = pc98::DriveMapEntry::Kind::kDirectory;
    a.host_path = dir.string();
    a.da_ua = 0x80;
    pc98::DriveMapEntry b;
    b.letter = 'B';
    b.kind = pc98::DriveMapEntry::Kind::kFloppy;
    b.da_ua = 0x90;
    map.drives = {a, b};
    // The map is set before the machine boots, and the paths on A: used by the tests lead through
    // it to the temporary directory.
    pc98::set_drive_map(map);
    fe = &pc98::boot_for_test();
    pc98::crt_set_mode(1);
    auto table = build_sample_table();
    test::write_bytes(dir / "SK78A.TBL", table);
    // The same bytes serve the converter, through the file, and the tests, through this copy. Both
    // directions of a round trip therefore use one table.
    sample.load_image(table);
  }

  // An SK file MANU0001-01 holding the words, zero-padded to whole sectors.
  void sk_file(const std::vector<uint16_t>& words, const char* name10 = "MANU000101") {
    auto bytes = word_bytes(words);
    // Rounds up to whole sectors: 600 words are 1,200 bytes, which take five sectors. No words at
    // all take none.
    int sectors = static_cast<int>((bytes.size() + 255) / 256);
    bytes.resize(static_cast<size_t>(sectors) * 256, 0);
    // The data starts at cylinder 1, head 0, sector 1, which is linear sector 52 + 1 = 53. The end
    // of data names the sector after the last one, so five sectors end at 01006.
    disk.label(0, name10, "01001", std::string(skfloppy::cchss_from_linear(53 + sectors).data(), 5));
    disk.put(53, bytes);
  }

  int run(std::vector<const char*> args, bool load_table = true) {
    SkFileReader reader([this](const pc98::DiskRequest& r) { return disk(r); },
                        [this](SkReadMessage m, uint8_t) {
                          dialogs.push_back(m);
                          // No dialog is answered with yes. In these tests that makes an
                          // unreadable sector the end of the text.
                          return false;
                        });
    Sk2pc conv(reader);
    if (load_table) conv.load_table("A:\\SK78A.TBL");
    // The program name comes first, as in a real argument list, because the converter counts it.
    args.insert(args.begin(), "TXSK2PC");
    return conv.run(static_cast<int>(args.size()), args.data());
  }

  std::string output(const char* name = "OUT.TXT") { return test::read_file(dir / name); }
  std::string bottom_row() {
    std::string s;
    for (int c = 0; c < 80; ++c)
      s.push_back(static_cast<char>(pc98::state().text.code[19 * 80 + static_cast<size_t>(c)] & 0xFF));
    return s;
  }

  test::TempDir temp{"sk2pc-test"};
  fs::path dir;
  pc98::TestFrontend* fe = nullptr;
  sktest::FakeFloppy disk;
  std::vector<SkReadMessage> dialogs;
  CodeTable sample;
};

TEST_F(Sk2pcTest, RoundTripThroughTheSampleTable) {
  const std::string text = "日本語のテキスト、ＳＫ。\r\nABC xyz ｱｲｳ 凜熙\r\n─┼╂\r\n";
  sk_file(to_sk(text, sample));
  EXPECT_EQ(run({"B:", "manu0001-01", "a:\\out.txt", "100000"}), 0);
  // The converter ends its file with 1Ah. The zero words that pad the last sector leave no trace
  // in the text.
  EXPECT_EQ(output(), text + "\x1A");
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(pc98::state().graphics.access_page, 0);
}

TEST_F(Sk2pcTest, EveryCharacterOfTheSampleTableRoundTrips) {
  // Every character with a JIS-to-SK entry, gaiji included; DEh and DFh are
  // the two the converter reads as no character.
  std::string text;
  for (unsigned b = 0x20; b <= 0xDF; ++b)
    if (b != 0xDE && b != 0xDF && sample.entry(jis_to_sk_offset(static_cast<uint16_t>(b))) != 0)
      text.push_back(static_cast<char>(b));
  for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
      const auto jis = static_cast<uint16_t>(j1 << 8 | j2);
      // An entry of 0 means that the table has no SK character for this code.
      if (sample.entry(jis_to_sk_offset(jis)) == 0) continue;
      const uint16_t sjis = pc98::sjis::from_jis(jis);
      text.push_back(static_cast<char>(sjis >> 8));
      text.push_back(static_cast<char>(sjis & 0xFF));
    }
    text += "\r\n";
  }
  sk_file(to_sk(text, sample));
  // The text is at most some 18,000 bytes, so this limit does not cut it.
  ASSERT_EQ(run({"B", "MANU0001-01", "A:\\OUT.TXT", "1000000"}), 0);
  EXPECT_EQ(output(), text + "\x1A");
}

TEST_F(Sk2pcTest, OutputLimit) {
  std::string text;
  while (text.size() < 70000) text += "あいうえおABC\r\n";
  sk_file(to_sk(text, sample));
  struct Case {
    const char* limit;
    // The length is compared after a character is written, and the run stops once it is greater
    // than the limit. With 2, あ makes 2 bytes, which is not greater, so い follows and ends it at
    // 4. Zero and negative limits still let one character through.
    std::string expected;
  } cases[] = {
      {"0", "あ"},
      {"1", "あ"},
      {"2", "あい"},
      {"abc", "あ"},
      {"-2147483648", "あ"},  // must not wrap round into no limit
      {"-99999999999", "あ"},
      {"  +3x", "あい"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run({"B", "MANU0001-01", "A:\\OUT.TXT", c.limit}), 0) << c.limit;
    EXPECT_EQ(output(), c.expected + "\x1A") << c.limit;
  }
  // 60000: a double-byte character that crosses the limit is written whole.
  ASSERT_EQ(run({"B", "MANU0001-01", "A:\\OUT.TXT", "60000"}), 0);
  std::string out = output();
  // A line is 15 bytes, so 4,000 lines make exactly 60,000, which does not exceed the limit. The
  // next あ brings it to 60,002, and the 1Ah makes 60,003.
  ASSERT_GE(out.size(), 60002u);
  EXPECT_LE(out.size(), 60003u);
  EXPECT_EQ(out.back(), '\x1A');
  EXPECT_EQ(out.substr(0, out.size() - 1), text.substr(0, out.size() - 1));
}

TEST_F(Sk2pcTest, RepeatSuppression) {
  TableBuilder t;
  // JIS 7773h and 7774h are Shift-JIS ECh 93h and ECh 94h.
  t.sk(0x2422, 0x7773).sk(0x2423, 0x7774).sk(0x2341, 0x0041);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the table is loaded.
  std::ofstream(dir / "MARK.TBL", std::ios::binary)
      .write(reinterpret_cast<const char*>(t.image.data()), static_cast<long>(t.image.size()));
  // The first mark is dropped while it was also the last mark written, even with an A between, so
  // the third and fourth words vanish. The second mark is written each time and lets the first one
  // appear again.
  sk_file({0x2422, 0x2341, 0x2422, 0x2422, 0x2423, 0x2422, 0x2423, 0x2423});
  SkFileReader reader([this](const pc98::DiskRequest& r) { return disk(r); },
                      [](SkReadMessage, uint8_t) { return false; });
  Sk2pc conv(reader);
  ASSERT_TRUE(conv.load_table("A:\\MARK.TBL"));
  const char* args[] = {"TXSK2PC", "B", "MANU0001-01", "A:\\OUT.TXT", "1000"};
  ASSERT_EQ(conv.run(5, args), 0);
  EXPECT_EQ(output(),
            "\xEC\x93"
            "A"
            "\xEC\x94"
            "\xEC\x93"
            "\xEC\x94"
            "\xEC\x94"
            "\x1A");
}

TEST_F(Sk2pcTest, QuietModeOverwritesWithoutAQuestion) {
  std::ofstream(dir / "OUT.TXT") << "old contents";
  sk_file(to_sk("new", sample));
  const std::string before = bottom_row();
  EXPECT_EQ(run({"B", "MANU0001-01", "A:\\OUT.TXT", "100"}), 0);
  EXPECT_EQ(output(), "new\x1A");
  EXPECT_EQ(bottom_row(), before);
  EXPECT_TRUE(fe->keys.empty());
}

TEST_F(Sk2pcTest, InteractiveModeAsksAboutAnExistingFile) {
  sk_file(to_sk("new", sample));
  std::ofstream(dir / "OUT.TXT") << "old";
  // RET overwrites.
  fe->push(pc98::key::kRet);
  EXPECT_EQ(run({"B", "MANU0001-01", "A:\\OUT.TXT"}), 0);
  EXPECT_EQ(output(), "new\x1A");
  // An empty queue shows that each key was asked for. A key left over would mean that a question
  // did not come.
  EXPECT_TRUE(fe->keys.empty());

  // ESC, then ESC in the path editor: 255 and the old file untouched.
  std::ofstream(dir / "OUT.TXT", std::ios::trunc) << "old";
  fe->push({pc98::key::kEsc, pc98::key::kEsc});
  EXPECT_EQ(run({"B", "MANU0001-01", "A:\\OUT.TXT"}), 255);
  EXPECT_EQ(output(), "old");
  EXPECT_TRUE(fe->keys.empty());

  // ESC, RET in the editor keeps the path: asked again, RET overwrites.
  fe->push({pc98::key::kEsc, pc98::key::kRet, pc98::key::kRet});
  EXPECT_EQ(run({"B", "MANU0001-01", "A:\\OUT.TXT"}), 0);
  EXPECT_EQ(output(), "new\x1A");
  EXPECT_TRUE(fe->keys.empty());
}

// A quiet run converts on the index cylinder its drive check read; an
// interactive one reads it again after its question, since the floppy may
// have been changed meanwhile.
TEST_F(Sk2pcTest, IndexCylinderReadsPerMode) {
  sk_file(to_sk("abc", sample));
  auto cylinder0_reads = [this](std::vector<const char*> args, const char* written) {
    int reads = 0;
    SkFileReader reader(
        [&](const pc98::DiskRequest& r) {
          // Counts requests and not sectors, so a multi-sector read is one.
          if (r.cylinder == 0) ++reads;
          return disk(r);
        },
        [](SkReadMessage, uint8_t) { return false; });
    Sk2pc conv(reader);
    conv.load_table("A:\\SK78A.TBL");
    args.insert(args.begin(), "TXSK2PC");
    EXPECT_EQ(conv.run(static_cast<int>(args.size()), args.data()), 0);
    EXPECT_EQ(output(written), "abc\x1A");
    return reads;
  };
  int one_check = 0;
  {
    SkFileReader reader(
        [&](const pc98::DiskRequest& r) {
          if (r.cylinder == 0) ++one_check;
          return disk(r);
        },
        [](SkReadMessage, uint8_t) { return false; });
    // A drive check alone gives the yardstick, which keeps the test free of a fixed number of
    // reads. 90h is the unit of drive B in the fixture's map.
    ASSERT_EQ(reader.checkDrive(0x90), 0);
  }
  EXPECT_EQ(cylinder0_reads({"B", "MANU0001-01", "A:\\OUT.TXT", "100"}, "OUT.TXT"), one_check);
  // The output file is new, so no question appears, yet the index is read a second time in this
  // mode.
  EXPECT_EQ(cylinder0_reads({"B", "MANU0001-01", "A:\\NEW.TXT"}, "NEW.TXT"), 2 * one_check);
}

TEST_F(Sk2pcTest, InteractiveModeWithANewFileAsksNothing) {
  sk_file(to_sk("abc", sample));
  EXPECT_EQ(run({"B", "MANU0001-01", "A:\\NEW.TXT"}), 0);
  EXPECT_EQ(output("NEW.TXT"), "abc\x1A");
  // Six double-width characters take 12 columns and the path 10, which makes the 22 columns
  // compared.
  EXPECT_EQ(test::row_text(19, 0, 22), "ファイル名：A:\\NEW.TXT");
}

TEST_F(Sk2pcTest, ArgumentCountGivesTheBanner) {
  sk_file(to_sk("abc", sample));
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"B", "MANU0001-01"}), 0);
  // With the program name these runs have three and six arguments; four and five are the counts
  // that convert.
  EXPECT_EQ(run({"B", "MANU0001-01", "A:\\OUT.TXT", "1", "2"}), 0);
  std::string banner = testing::internal::GetCapturedStdout();
  EXPECT_NE(banner.find("Version 1.0"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "OUT.TXT"));
  // The count is checked before the floppy is touched.
  EXPECT_TRUE(disk.calls.empty());
}

TEST_F(Sk2pcTest, MissingTableShowsTheMessageAndGoesOn) {
  fs::remove(dir / "SK78A.TBL");
  sk_file({0x0123});
  SkFileReader reader([this](const pc98::DiskRequest& r) { return disk(r); },
                      [](SkReadMessage, uint8_t) { return false; });
  Sk2pc conv(reader);
  std::vector<std::string> notes;
  conv.note = [&](const char* s) { notes.emplace_back(s); };
  // The key is queued beforehand, since the message waits for one.
  fe->push(pc98::key::kRet);
  EXPECT_FALSE(conv.load_table("A:\\SK78A.TBL"));
  EXPECT_EQ(fe->bells, 1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "テーブルファイルがロードできません");
  const char* args[] = {"TXSK2PC", "B", "MANU0001-01", "A:\\OUT.TXT", "100"};
  EXPECT_EQ(conv.run(5, args), 0);
  // Without a table a word comes out as a mark character and its four hexadecimal digits.
  EXPECT_EQ(output(),
            "\xEB\xE8"
            "0123\x1A");
}

TEST_F(Sk2pcTest, ShortTableIsNotLoaded) {
  // One byte less than the 60,706 of the full table is refused. The longer file below is accepted,
  // so extra bytes at the end do no harm.
  fs::resize_file(dir / "SK78A.TBL", 60705);
  fe->push(pc98::key::kRet);
  SkFileReader reader([this](const pc98::DiskRequest& r) { return disk(r); },
                      [](SkReadMessage, uint8_t) { return false; });
  Sk2pc conv(reader);
  EXPECT_FALSE(conv.load_table("A:\\SK78A.TBL"));
  fs::resize_file(dir / "SK78A.TBL", 60800);
  EXPECT_TRUE(conv.load_table("A:\\SK78A.TBL"));
}

TEST_F(Sk2pcTest, Failures) {
  sk_file(to_sk("abc", sample));
  // SK file not found: 255, and no output made: an old file of that name
  // is kept, none appears where there was none.
  test::write_file(dir / "OUT.TXT", "old");
  EXPECT_EQ(run({"B", "OTHER", "A:\\OUT.TXT", "100"}), 255);
  EXPECT_EQ(output(), "old");
  // A single entry shows that the missing file was reported once.
  EXPECT_EQ(dialogs, std::vector<SkReadMessage>{SkReadMessage::kFileNotFound});
  fs::remove(dir / "OUT.TXT");
  EXPECT_EQ(run({"B", "OTHER", "A:\\OUT.TXT", "100"}), 255);
  EXPECT_FALSE(fs::exists(dir / "OUT.TXT"));

  // No SK floppy: 255 before anything is created.
  fs::remove(dir / "OUT.TXT");
  // The fake now answers the first side of cylinder 0 with a missing address mark, as a floppy of
  // another format would.
  disk.dos_floppy = true;
  EXPECT_EQ(run({"B", "MANU0001-01", "A:\\OUT.TXT", "100"}), 255);
  EXPECT_FALSE(fs::exists(dir / "OUT.TXT"));
  disk.dos_floppy = false;

  // A drive argument that is no letter.
  EXPECT_EQ(run({"?", "MANU0001-01", "A:\\OUT.TXT", "100"}), 255);

  // Output cannot be created: the message, 255.
  fe->push(pc98::key::kRet);
  EXPECT_EQ(run({"B", "MANU0001-01", "A:\\NODIR\\OUT.TXT", "100"}), 255);
  EXPECT_EQ(fe->bells, 1);
  EXPECT_TRUE(fe->keys.empty());
}

TEST_F(Sk2pcTest, AbandonedReadKeepsTheTextSoFar) {
  std::string text(600, 'x');
  sk_file(to_sk(text, sample));  // 1,200 bytes: five sectors on one track
  // The drive check's index reads (a quiet open reads no more), then the
  // first data read fails, and so does the read of that sector alone.
  disk.statuses = {0, 0, 0xB0, 0xB0};
  // The text so far is kept, and the exit says it is not the whole file.
  EXPECT_EQ(run({"B", "MANU0001-01", "A:\\OUT.TXT", "100000"}), kSk2pcCut);
  // The first data sector already failed, so the text so far is empty and the end mark stands
  // alone.
  EXPECT_EQ(output(), "\x1A");
}

TEST_F(Sk2pcTest, AFullDriveFailsWithAMessageAndLeavesNoFileCutShort) {
  // Each character becomes one output byte, so the text is three times what the drive will take,
  // and well below the limit passed on the command line.
  sk_file(to_sk(std::string(300'000, 'x'), sample));
  // The drive takes 100,000 bytes of a file at most.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of this signal ends the process. When it is ignored, the write fails with
  // an error that the converter can report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // The hard limit stays as it was, so the old soft limit can be restored without privileges.
  small.rlim_cur = 100'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<std::string> notes;
  // The reader and the converter are destroyed when the lambda returns, while the small limit is
  // still in force.
  const int code = [&] {
    SkFileReader reader([this](const pc98::DiskRequest& r) { return disk(r); },
                        [](SkReadMessage, uint8_t) { return false; });
    Sk2pc conv(reader);
    conv.load_table("A:\\SK78A.TBL");
    conv.note = [&](const char* sjis) { notes.emplace_back(sjis); };
    fe->push(pc98::key::kRet);
    const char* argv[] = {"TXSK2PC", "B", "MANU0001-01", "A:\\OUT.TXT", "4000000"};
    return conv.run(5, argv);
  }();
  // Restored before the checks, so that a failed one does not leave the limit to later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(code, 255);
  EXPECT_EQ(notes, std::vector<std::string>{"DOSファイルに書き込めません"});
  EXPECT_FALSE(fs::exists(dir / "OUT.TXT"));
}

TEST_F(Sk2pcTest, AnUnreadableSectorIsNamedOnTheHostSide) {
  sk_file(to_sk(std::string(600, 'x'), sample));
  // The drive check's index reads; the track fails, its first sector alone
  // reads, the second neither with the rest of the track nor alone.
  disk.statuses = {0, 0, 0xB0, 0, 0xB0, 0xB0};
  std::vector<std::string> notes;
  SkFileReader reader([this](const pc98::DiskRequest& r) { return disk(r); },
                      [](SkReadMessage, uint8_t) { return false; });
  Sk2pc conv(reader);
  conv.load_table("A:\\SK78A.TBL");
  conv.note = [&](const char* sjis) { notes.emplace_back(sjis); };
  const char* argv[] = {"TXSK2PC", "B", "MANU0001-01", "A:\\OUT.TXT", "4000000"};
  EXPECT_EQ(conv.run(5, argv), kSk2pcCut);  // the text so far, as the user chose
  // One sector was read: 256 bytes are 128 words, one for each x.
  EXPECT_EQ(output(), std::string(128, 'x') + "\x1A");
  EXPECT_EQ(notes, std::vector<std::string>{"セクタ 01002 が読めません (状態 B0h)  テキストはそこまでです"});
}

TEST(Sk2pcArguments, SkNames) {
  struct Case {
    const char* arg;
    // Eight bytes of name and two of extension, padded with blanks. The name ends at the first
    // separator and the extension follows the last, so A-B-C gives A and C. Without a separator
    // the ninth character is skipped as if it were one: ABCDEFGHIJK loses its I.
    const char* name10;
  } cases[] = {
      {"ABC-X", "ABC     X "},
      {"ABCDEFGH.XY", "ABCDEFGHXY"},
      {"ABCDEFGHIJK", "ABCDEFGHJK"},
      {"ABC", "ABC       "},
      {"MANU0001-01", "MANU000101"},
      {"A-B-C", "A       C "},
      {"ABC-XYZW", "ABC     XY"},
      {"", "          "},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHJK"},
      {"ABCDEFGHIJ-12", "ABCDEFGH12"},
  };
  for (const auto& c : cases) {
    auto n = sk2pc_sk_name(c.arg);
    EXPECT_EQ(std::string(n.data(), 10), c.name10) << c.arg;
  }
}

TEST(Sk2pcArguments, Limits) {
  struct Case {
    const char* text;
    // Blanks and a sign may lead, and the first other character ends the number. Values out of
    // range stop at the nearest end; wrapped round, a huge limit could turn negative and cut the
    // text after one character.
    int32_t value;
  } cases[] = {{"60000", 60000},
               {"  42", 42},
               {"-7", -7},
               {"+9z", 9},
               {"x1", 0},
               {"", 0},
               {"2147483647", INT32_MAX},
               {"99999999999999999999", INT32_MAX},
               {"-2147483648", INT32_MIN},
               {"-99999999999999999999", INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(sk2pc_parse_limit(c.text), c.value) << c.text;
}

TEST(Sk2pcArguments, FileNamePart) {
  EXPECT_EQ(sk2pc_file_name_part("A:\\DIR\\FOO.TXT"), "FOO.TXT");
  // A name without an extension gains the point, as DOS writes it.
  EXPECT_EQ(sk2pc_file_name_part("FOO"), "FOO.");
  EXPECT_EQ(sk2pc_file_name_part("B:BAR.C"), "BAR.C");
  // The backslash right after 95h is the second half of the character. The next one is the
  // separator.
  EXPECT_EQ(sk2pc_file_name_part("A:\\\x95\\\\X.TXT"), "X.TXT");  // 表 ends in 5Ch
}

// Only TX5's work file goes unflushed: any other name is a text the user
// keeps.
TEST(Sk2pcArguments, TheWorkFileAlone) {
  // Any of these drive letters will do, with or without the final point, as long as the file is in
  // the root.
  for (const char* path : {"A:\\SKTEMP.", "A:\\SKTEMP", "D:\\SKTEMP."})
    EXPECT_TRUE(sk2pc_output_is_work_file(path)) << path;
  // An extension, a directory, a missing root or drive, or a second point each make it an ordinary
  // name.
  for (const char* path :
       {"A:\\SKTEMP.TXT", "A:\\SKCTEMP.", "A:\\DIR\\SKTEMP.", "A:SKTEMP.", "SKTEMP.", "A:\\SKTEMP..", ""})
    EXPECT_FALSE(sk2pc_output_is_work_file(path)) << path;
}

}  // namespace
