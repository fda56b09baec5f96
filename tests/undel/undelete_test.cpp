#include "undel/undelete.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "codetable/sample_table.h"
#include "pc98/core/machine.h"
#include "pc98/display/test_frontend.h"
#include "pc98/keyboard/keycodes.h"
#include "skfloppy/disk.h"
#include "sktext/sk_add.h"
#include "sktext/sk_text_encoder.h"
#include "tests/skfloppy/fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/vram.h"
#include "toolkit/screen.h"

using namespace skfloppy;
using namespace skfixture;

namespace {

// Three files added, then the labels of the middle two taken off the way
// TX5 deletes: the later labels move up.
class Undeleting : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = build_sample_table();
    table.load_image(t);
    boot_with_floppies(dir, {dir.file("u.d88")});
    ASSERT_EQ(make_sk_volume(kUnitB), 0);
    texts = {"KEEP\r\n", std::string(600, 'a') + "\r\nEND", "\x8C\xB4\x8D\x65", "LAST"};
    for (size_t i = 0; i < texts.size(); ++i) {
      SkTextEncoder enc(table);
      std::vector<uint16_t> words;
      ASSERT_FALSE(enc.encode(std::vector<uint8_t>(texts[i].begin(), texts[i].end()), words));
      data.push_back(sk_word_bytes(words));
      ASSERT_TRUE(add_file(kUnitB, "F" + std::to_string(i), data.back()));
    }
    ASSERT_EQ(ReadIndexCylinder(kUnitB, image), 0);
    // Slots 1 and 2 deleted: slot 3 moves up to 1, the rest blank.
    auto at = [&](int s) { return image.begin() + slot_offset(s); };
    std::copy(at(3), at(4), at(1));
    std::fill(at(2), at(4), uint8_t{' '});
    ASSERT_EQ(WriteIndexCylinder(kUnitB, image), 0);
  }
  std::vector<DeletedRun> find() {
    std::vector<DeletedRun> runs;
    EXPECT_TRUE(find_deleted_runs(
        image,
        [](int n, std::span<uint8_t, 256> out) {
          return read_data_sector(kUnitB, n, out) == 0 ? SectorRead::kOk : SectorRead::kUnreadable;
        },
        &runs));
    return runs;
  }

  test::TempDir dir;
  CodeTable table;
  std::vector<std::string> texts;
  std::vector<std::vector<uint8_t>> data;
  std::array<uint8_t, kIndexImageBytes> image;
};

}  // namespace

TEST_F(Undeleting, FindsBackToBackDeletedFilesWithTheirText) {
  const auto runs = find();
  ASSERT_EQ(runs.size(), 2u);
  // F1: 1,210 bytes in sectors 54-58, F2 in sector 59.
  EXPECT_EQ(runs[0].first, 54);
  EXPECT_EQ(runs[0].last, 58);
  EXPECT_EQ(runs[1].first, 59);
  EXPECT_EQ(runs[1].last, 59);
  EXPECT_EQ(undelete_preview(runs[0].data, table, 5), "aaaaa");
  EXPECT_EQ(undelete_preview(runs[1].data, table, 3), "\x8C\xB4");  // whole characters only
  std::vector<uint8_t> whole = data[1];
  whole.resize(5 * 256, 0);
  EXPECT_EQ(runs[0].data, whole);
}

TEST_F(Undeleting, TheFileDeletedLastOnTheFloppyIsFoundToo) {
  // F3, the last file, deleted as well: nothing lies after its sector.
  std::fill(image.begin() + slot_offset(1), image.begin() + slot_offset(2), uint8_t{' '});
  ASSERT_EQ(WriteIndexCylinder(kUnitB, image), 0);
  auto runs = find();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[2].first, 60);
  EXPECT_EQ(runs[2].last, 60);
  EXPECT_EQ(undelete_preview(runs[2].data, table, 10), "LAST");
  // Past it the format's fill, which is no file; an unreadable sector ends
  // a run and leaves the rest of the scan going.
  std::vector<DeletedRun> more;
  ASSERT_TRUE(find_deleted_runs(
      image,
      [](int n, std::span<uint8_t, 256> out) {
        if (n == 57) return SectorRead::kUnreadable;
        return read_data_sector(kUnitB, n, out) == 0 ? SectorRead::kOk : SectorRead::kUnreadable;
      },
      &more));
  ASSERT_EQ(more.size(), 4u);
  EXPECT_EQ(more[0].last, 56);
  EXPECT_EQ(more[1].first, 58);
  EXPECT_FALSE(find_deleted_runs(
      image, [](int, std::span<uint8_t, 256>) { return SectorRead::kGaveUp; }, &more));
  // The screen lists and restores it.
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  fe.push(pc98::key::kDown);
  fe.push(pc98::key::kDown);
  fe.push(pc98::key::kSpace);
  fe.type("last\r");
  fe.push(pc98::key::kRet);
  fe.push(pc98::key::kRet);
  fe.push(pc98::key::kRet);
  EXPECT_EQ(undelete_screen('B', table), 0);
  ASSERT_EQ(ReadIndexCylinder(kUnitB, image), 0);
  const int slot = find_file(image, *sk_name_from_display("LAST"));
  ASSERT_GE(slot, 0);
  EXPECT_EQ(LabelSlot(image, slot).field(label::kExtentBegin, 5), "01008");
}

TEST_F(Undeleting, PickedFilesComeBackWholeAfterConfirming) {
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  const auto before = test::read_bytes(dir.file("u.d88"));
  // Pick the second run, name it; leave with ESC: nothing written.
  fe.push(pc98::key::kDown);
  fe.push(pc98::key::kSpace);
  fe.type("back\r");
  fe.push(pc98::key::kEsc);
  EXPECT_EQ(undelete_screen('B', table), 0);
  EXPECT_EQ(test::read_bytes(dir.file("u.d88")), before);
  // Pick the first, a name already on the floppy is refused with a message
  // and a beep, then another; RET, and RET at the confirmation.  None of
  // TX5's function-key labels stay on the screen.
  auto log = std::make_unique<test::RecordingFrontend>();
  test::RecordingFrontend& messages = *log;
  pc98::machine().set_frontend(std::move(log));
  const char* const tx5_labels[10] = {"COPY", "DEL", "MOVE", "VIEW", "EDIT", "SORT", "ATTR", "CNT", "UNDEL", "END"};
  ui_fkey_line(tx5_labels);
  messages.push(pc98::key::kSpace);
  messages.type("f0\r");
  messages.push(pc98::key::kRet);  // the refusal
  messages.push(0x0008);           // BS twice over the refused name
  messages.push(0x0008);
  messages.type("back-1\r");
  std::string fkey_row;
  messages.before_key = [&](size_t left) {
    if (left == 3) fkey_row = test::row_text(kRowMessage);  // the list, before RET
  };
  messages.push(pc98::key::kRet);
  messages.push(pc98::key::kRet);
  messages.push(pc98::key::kRet);  // the closing message
  EXPECT_EQ(undelete_screen('B', table), 0);
  ASSERT_FALSE(messages.messages.empty());
  EXPECT_EQ(messages.messages[0],
            "\x93\xAF\x96\xBC\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7. "
            "\x8D\xC4\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2");  // 同名のファイルがあります.
                                                                                  // 再入力して下さい
  EXPECT_EQ(fkey_row.find_first_not_of(' '), std::string::npos) << fkey_row;
  ASSERT_EQ(ReadIndexCylinder(kUnitB, image), 0);
  const int slot = find_file(image, *sk_name_from_display("BACK-1"));
  ASSERT_GE(slot, 0);
  LabelSlot l(image, slot);
  EXPECT_EQ(l.field(label::kExtentBegin, 11), "01002101006");
  EXPECT_EQ(l.field(label::kEndOfData, 5), "01007");
  EXPECT_EQ(l.update_count(), 0);
  std::vector<uint8_t> back;
  ASSERT_TRUE(sk_read_sectors(kUnitB, 54, 5, &back));
  back.resize(data[1].size());
  EXPECT_EQ(back, data[1]);
  EXPECT_EQ(find().size(), 1u);
}

TEST_F(Undeleting, AnEmptyNameTakesTheOneProposed) {
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  fe.push(pc98::key::kSpace);
  fe.type("\r");
  fe.push(pc98::key::kRet);
  fe.push(pc98::key::kRet);
  fe.push(pc98::key::kRet);
  EXPECT_EQ(undelete_screen('B', table), 0);
  ASSERT_EQ(ReadIndexCylinder(kUnitB, image), 0);
  const int slot = find_file(image, *sk_name_from_display("DEL01002"));
  ASSERT_GE(slot, 0);
  EXPECT_EQ(LabelSlot(image, slot).field(label::kExtentEnd, 5), "01006");
}
