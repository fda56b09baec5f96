/*
 * Drives the adding of SK files end to end on image files, first by calling sk_add_file directly
 * and then through the converter with its arguments and keys. Each Adding test starts on a freshly
 * formatted volume in drive B:, kept in its own scratch directory. In the direct calls, questions
 * meant for a user are answered from members of the fixture, which also collects the messages
 * asked. Refusals are checked by comparing the whole image file before and after, successes by
 * reading index and sectors back.
 */
#include "sktext/sk_add.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "codetable/sample_table.h"
#include "pc2sk/pc2sk_driver.h"
#include "pc98/core/machine.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/display/test_frontend.h"
#include "pc98/keyboard/keycodes.h"
#include "skfloppy/disk.h"
#include "tests/skfloppy/fixture.h"

using namespace skfloppy;
using namespace skfixture;

namespace {

using Bytes = std::vector<uint8_t>;

// Dereferences without a check, so it is only for names known to be valid.
SkName name_of(const char* display) { return *sk_name_from_display(display); }

class Adding : public ::testing::Test {
 protected:
  // The boot must come first: it maps the image to unit 90h, which the format then addresses.
  void SetUp() override {
    image_path = dir.file("v.d88");
    boot_with_floppies(dir, {image_path});
    ASSERT_EQ(make_sk_volume(kUnitB), 0);
  }
  // Questions that note the messages and answer from the test's script.
  SkAddQuestions scripted() {
    // The callbacks capture this, so the questions must not outlive the fixture.
    SkAddQuestions q;
    q.overwrite = [this](uint8_t) {
      messages.push_back("same name");
      return overwrite;
    };
    q.other_name = [this](SkName* n) {
      messages.push_back("other name");
      if (other.empty()) return false;
      *n = name_of(other.c_str());
      // Each scripted name is offered once. If the question comes again, the empty string gives
      // up, so a test cannot loop on a name that is taken too.
      other.clear();
      return true;
    };
    q.retry = [this](uint8_t, SkAddRefusal refusal, uint8_t status) {
      messages.push_back(refusal == SkAddRefusal::kIndexFull  ? "index full"
                         : refusal == SkAddRefusal::kDiskFull ? "disk full"
                                                              : "disk error " + std::to_string(status));
      // No refusal is ever retried, so a full index, a full disk or a disk error ends in kGaveUp
      // after one message.
      return false;
    };
    return q;
  }
  std::array<uint8_t, kIndexImageBytes> index() {
    std::array<uint8_t, kIndexImageBytes> image;
    // EXPECT is used because ASSERT returns without a value and so needs a void function. A failed
    // read marks the test as failed but still returns the array.
    EXPECT_EQ(ReadIndexCylinder(kUnitB, image), 0);
    return image;
  }

  test::TempDir dir;
  std::string image_path;
  std::vector<std::string> messages;
  bool overwrite = false;
  std::string other;
};

}  // namespace

TEST(SkNames, FromArguments) {
  // Arguments are cut where display names are refused: README.TXT keeps only TX of its extension.
  // In the double-byte case the trail byte 65h, which alone would be a lower-case e, must stay as
  // it is and not be turned to upper case.
  struct Case {
    const char* text;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {"manu0001-01", "MANU000101"},
      {"README.TXT", "README  TX"},
      {"AB-1", "AB       1"},
      {"MEMO", "MEMO      "},
      {"\x8C\xB4\x8D\x65.01", "\x8C\xB4\x8D\x65    01"},
      {"", nullptr},
      {"-01", nullptr},
      {"TOOLONGNAME", nullptr},
      {"A B", nullptr},
      {"A:B", nullptr},
      {"A\\B", nullptr},
      {"A*", nullptr},
      {"A\x01", nullptr},
      {"AB-0.", nullptr},
  };
  for (const Case& c : cases) {
    SkName n;
    const bool ok = sk_name_from_argument(c.text, &n);
    EXPECT_EQ(ok, c.stored != nullptr) << c.text;
    // A refused case has no stored form, so the null pointer must not reach the string comparison
    // when a bad name is wrongly accepted.
    if (ok && c.stored) {
      EXPECT_EQ(std::string(n.data(), 10), c.stored) << c.text;
    }
  }
}

TEST_F(Adding, NoFreeSlotOrFullFloppyLeavesTheImageUnchanged) {
  // A floppy with two sectors free.
  ASSERT_TRUE(add_file(kUnitB, "BIG", std::vector<uint8_t>((kDataSectors - 2) * 256, 0x11)));
  const auto before = test::read_bytes(image_path);
  SkName n = name_of("NEXT");
  // Three sectors are asked for and two are left. The unchanged image shows that not even the two
  // that would fit were written.
  EXPECT_EQ(sk_add_file(kUnitB, n, std::vector<uint8_t>(3 * 256, 0x22), scripted()), SkAddResult::kGaveUp);
  EXPECT_EQ(messages, std::vector<std::string>{"disk full"});
  EXPECT_EQ(test::read_bytes(image_path), before);
  // What fits still goes on, to the last sector.
  EXPECT_EQ(sk_add_file(kUnitB, n, std::vector<uint8_t>(2 * 256, 0x22), scripted()), SkAddResult::kAdded);
  auto after = index();
  // The file fills sectors 3899 and 3900. End of data is the sector after the last, 3901, which is
  // 75 * 52 + 1 or 75001, an address beyond the data area.
  EXPECT_EQ(LabelSlot(after, 1).field(label::kEndOfData, 5), "75001");

  // Fill every slot, then one more.
  test::TempDir dir2;
  boot_with_floppies(dir2, {dir2.file("w.d88")});
  ASSERT_EQ(make_sk_volume(kUnitB), 0);
  // Three bytes take one sector each, so the slots run out long before the sectors do. Slots that
  // held the whole-disk label and the placeholders are used as well.
  for (int i = 0; i < kSlotCount; ++i) ASSERT_TRUE(add_file(kUnitB, "F" + std::to_string(i), {1, 2, 3}));
  const auto full = test::read_bytes(dir2.file("w.d88"));
  messages.clear();
  n = name_of("ONEMORE");
  EXPECT_EQ(sk_add_file(kUnitB, n, Bytes{1, 2}, scripted()), SkAddResult::kGaveUp);
  EXPECT_EQ(messages, std::vector<std::string>{"index full"});
  EXPECT_EQ(test::read_bytes(dir2.file("w.d88")), full);
}

TEST_F(Adding, SameNameIsOverwrittenOrRenamed) {
  ASSERT_TRUE(add_file(kUnitB, "MANU-01", {1, 2, 3}));
  // Declined, then another name.
  other = "MANU-02";
  SkName n = name_of("MANU-01");
  EXPECT_EQ(sk_add_file(kUnitB, n, Bytes{4, 5}, scripted()), SkAddResult::kAdded);
  EXPECT_EQ(messages, (std::vector<std::string>{"same name", "other name"}));
  // The name is passed by reference and comes back as the one the file was stored under.
  EXPECT_EQ(display_name(n), "MANU-02");
  // Overwritten: the same slot, the update count goes up.
  overwrite = true;
  n = name_of("MANU-01");
  EXPECT_EQ(sk_add_file(kUnitB, n, Bytes{6}, scripted()), SkAddResult::kAdded);
  auto image = index();
  EXPECT_EQ(LabelSlot(image, 0).display_name(), "MANU-01");
  EXPECT_EQ(LabelSlot(image, 0).update_count(), 1);
  // The old MANU-01 holds sector 53 and MANU-02 holds 54, so the new data go to 55, which is
  // 01003. Overwriting reuses the slot but not the old sector.
  EXPECT_EQ(LabelSlot(image, 0).field(label::kExtentBegin, 5), "01003");
  // Declined and no other name: nothing written.
  overwrite = false;
  const auto before = test::read_bytes(image_path);
  // The scripted other name was used up by the first add, so both questions are declined here.
  EXPECT_EQ(sk_add_file(kUnitB, n, Bytes{7}, scripted()), SkAddResult::kGaveUp);
  EXPECT_EQ(test::read_bytes(image_path), before);
}

TEST_F(Adding, TwoProgramsAddingAtOnceTakeTheirOwnSectorsAndSlots) {
  // Two processes add files to one image at the same time; every file must
  // come out whole, in a slot and sectors of its own.  Every fourth file is
  // longer than a track (written in one batch), the others sector by sector.
  constexpr int kEach = 12;
  // Gives 2, 3, 4, 30, 3, 4, 2, 30, 4, 2, 3, 30 sectors for i from 0 to 11: 117 for each process
  // and 234 for both, far below the capacity, so no add may be refused for space.
  auto sectors_of = [](int i) { return static_cast<size_t>(i % 4 == 3 ? 30 : 2 + i % 3); };
  pid_t pids[2];
  for (int w = 0; w < 2; ++w) {
    pids[w] = ::fork();
    if (pids[w] == 0) {
      for (int i = 0; i < kEach; ++i) {
        // Names run from P0-10 to P1-21. Starting at 10 keeps the extension at two digits, and the
        // check below takes w and i back out of the name.
        SkName n = name_of(("P" + std::to_string(w) + "-" + std::to_string(10 + i)).c_str());
        // The fill byte is 0 to 11 for the first process and 16 to 27 for the second, so it
        // differs for each of the 24 files and a sector of another file would show.
        const Bytes data(sectors_of(i) * 256, static_cast<uint8_t>(w * 16 + i));
        // A child leaves through _exit, so it runs neither the rest of the tests nor the exit
        // handlers and buffers inherited from the parent. Its exit status is how a failure reaches
        // the parent.
        if (sk_add_file(kUnitB, n, data, scripted()) != SkAddResult::kAdded) ::_exit(1);
      }
      ::_exit(0);
    }
  }
  for (pid_t p : pids) {
    int status = 0;
    ::waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The children changed the image from their own processes, so whatever the parent still holds of
  // it is dropped before the index is read.
  pc98::disk_forget_images();
  auto image = index();
  std::vector<std::pair<int, int>> extents;
  for (int s = 0; s < kSlotCount; ++s) {
    const LabelSlot slot(image, s);
    if (!slot.is_file()) continue;
    const std::string name = slot.display_name();
    const int w = name[1] - '0', i = std::stoi(name.substr(3)) - 10;
    Bytes data;
    ASSERT_TRUE(sk_read_sectors(kUnitB, *slot.extent_begin(), *slot.end_of_data() - *slot.extent_begin(), &data));
    EXPECT_EQ(data, Bytes(sectors_of(i) * 256, static_cast<uint8_t>(w * 16 + i))) << name;
    extents.emplace_back(*slot.extent_begin(), *slot.extent_end());
  }
  ASSERT_EQ(extents.size(), 2u * kEach);
  std::sort(extents.begin(), extents.end());
  // Both ends belong to an extent, so after sorting each beginning must be strictly greater than
  // the end before it; equal numbers would mean a shared sector.
  for (size_t k = 1; k < extents.size(); ++k) EXPECT_GT(extents[k].first, extents[k - 1].second) << k;
}

TEST_F(Adding, TheConvertersDialogsAskOnTheMessageRow) {
  ASSERT_TRUE(add_file(kUnitB, "MANU-01", {1, 2, 3}));
  Pc2sk converter;
  auto table = build_sample_table();
  ASSERT_TRUE(converter.table().load_image(table));
  test::write_bytes(dir.file("GOOD.TXT"), std::vector<uint8_t>{'A', 0x0D, 0x0A, 0x1A});
  std::vector<std::string> notes;
  converter.note = [&](const char* sjis) { notes.emplace_back(sjis); };
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  // ESC at the same-name message, then a lower-case name in the box.
  fe.push(pc98::key::kEsc);
  fe.type("memo-1\r");
  const char* argv[] = {"txpc2sk", "A:\\GOOD.TXT", "B:", "MANU-01"};
  EXPECT_EQ(converter.run(4, argv), kPc2skOk);
  // MANU-01 keeps slot 0, so the renamed file goes to slot 1, with its name in upper case.
  EXPECT_EQ(find_file(index(), name_of("MEMO-1")), 1);
  // The message as noted names the drive.
  ASSERT_EQ(notes.size(), 1u);
  // Twelve double-byte characters make 24 bytes.
  EXPECT_EQ(notes[0].substr(0, 24), "同名のレーベルがあります");
  EXPECT_NE(notes[0].find("ドライブ B:"), std::string::npos) << notes[0];
}

TEST_F(Adding, TheConverterRefusesBadTextsBeforeTouchingTheFloppy) {
  Pc2sk converter;
  auto table = build_sample_table();
  ASSERT_TRUE(converter.table().load_image(table));
  const auto before = test::read_bytes(image_path);
  // The text ends in 82h, the first byte of a double-byte character whose second byte is absent.
  test::write_bytes(dir.file("BAD.TXT"), std::vector<uint8_t>{'A', 0x82});
  test::write_bytes(dir.file("GOOD.TXT"), std::vector<uint8_t>{'A', 0x0D, 0x0A, 0x82, 0xA0, 0x1A});
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  const char* bad[] = {"txpc2sk", "A:\\BAD.TXT", "B:", "BAD"};
  fe.push(pc98::key::kRet);  // the message
  EXPECT_EQ(converter.run(4, bad), kPc2skFailed);
  const char* bad_name[] = {"txpc2sk", "A:\\GOOD.TXT", "B:", "A/B"};
  fe.push(pc98::key::kRet);
  EXPECT_EQ(converter.run(4, bad_name), kPc2skFailed);
  // Drive A: is the scratch directory, not a floppy.
  const char* not_sk[] = {"txpc2sk", "A:\\GOOD.TXT", "A:", "GOOD"};
  fe.push(pc98::key::kRet);
  EXPECT_EQ(converter.run(4, not_sk), kPc2skFailed);
  // A text larger than any floppy: the message of a full floppy.
  test::write_bytes(dir.file("BIG.TXT"), std::vector<uint8_t>(500'000, 'A'));
  const char* big[] = {"txpc2sk", "A:\\BIG.TXT", "B:", "BIG"};
  fe.push(pc98::key::kEsc);
  EXPECT_EQ(converter.run(4, big), kPc2skFailed);
  // Each failed run had one key queued; an empty queue shows that every message was really shown
  // and took its key.
  EXPECT_TRUE(fe.keys.empty());
  EXPECT_EQ(test::read_bytes(image_path), before);
  // A lower-case drive letter is accepted, and the extension txt is cut to TX.
  const char* good[] = {"txpc2sk", "A:\\GOOD.TXT", "b:", "good.txt"};
  EXPECT_EQ(converter.run(4, good), kPc2skOk);
  const auto image = index();
  const int slot = find_file(image, name_of("GOOD-TX"));
  // Slot 0 and sector 53 are the first of a fresh volume, so the refused runs used up neither.
  ASSERT_EQ(slot, 0);
  std::array<uint8_t, 256> sector;
  ASSERT_EQ(read_data_sector(kUnitB, 53, sector), 0);
  // Two bytes for each word: A at 0, the line end at 2 for both CR and LF, the kana at 4, the end
  // code at 6. The 1Ah of the text gets no word of its own.
  const auto words = std::vector<uint8_t>(sector.begin(), sector.begin() + 10);
  EXPECT_EQ(words[2], 0x10);  // "A", then the line end
  EXPECT_EQ(words[3], 0x00);
  EXPECT_EQ(words[6], 0xFF);  // end code
  EXPECT_EQ(sector[8], 0);    // zero padding
}

TEST_F(Adding, AnAlmostFullFloppysTextLandsWordForWord) {
  // 800 KB of mostly kanji lines, ending inside a sector: every word of
  // the encoding is on the floppy in order, then the end code and zeros.
  Pc2sk converter;
  auto table = build_sample_table();
  ASSERT_TRUE(converter.table().load_image(table));
  // A line is ten kanji, a blank, A1 and the line end, 25 bytes, so 32000 lines make exactly
  // 800000 bytes before END is added.
  const std::string line = "\x8E\xCA\x8C\xA4\x82\xCC\x93\x64\x8E\x5A\x8E\xCA\x8C\xA4\x82\xCC\x93\x64\x8E\x5A A1\r\n";
  Bytes text;
  while (text.size() < 800'000) text.insert(text.end(), line.begin(), line.end());
  text.insert(text.end(), {'E', 'N', 'D'});
  test::write_bytes(dir.file("BIG.TXT"), text);
  std::vector<uint16_t> words;
  SkTextEncoder encoder(converter.table());
  ASSERT_FALSE(encoder.encode(text, words));
  const Bytes expected = sk_word_bytes(words);
  // If the words filled the last sector exactly, the check for zero padding below would have
  // nothing to look at.
  ASSERT_NE(expected.size() % 256, 0u);
  const char* argv[] = {"txpc2sk", "A:\\BIG.TXT", "B:", "BIG-01"};
  ASSERT_EQ(converter.run(4, argv), kPc2skOk);
  auto image = index();
  const LabelSlot slot(image, find_file(image, name_of("BIG-01")));
  Bytes data;
  ASSERT_TRUE(sk_read_sectors(kUnitB, *slot.extent_begin(), *slot.end_of_data() - *slot.extent_begin(), &data));
  // Reading gives whole sectors, so the expected size is rounded up to a multiple of 256: 600
  // bytes would come back as 768.
  ASSERT_EQ(data.size(), (expected.size() + 255) / 256 * 256);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin()));
  EXPECT_TRUE(std::all_of(data.begin() + static_cast<std::ptrdiff_t>(expected.size()), data.end(),
                          [](uint8_t b) { return b == 0; }));
}
