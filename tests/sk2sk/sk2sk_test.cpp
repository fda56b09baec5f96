/*
 * Runs the floppy-to-floppy copier in process on two freshly made SK volumes and judges it by its
 * result code and by what the destination then holds. The fixture puts the source file on B: and
 * answers the copier's questions from its own members, so a test steers a run by changing those
 * members first. Success is checked by reading the file back through its label, failure by
 * comparing the whole destination image byte for byte.
 */
#include "sk2sk/sk2sk_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pc98/core/machine.h"
#include "pc98/disk/image_store.h"
#include "pc98/display/test_frontend.h"
#include "pc98/keyboard/keycodes.h"
#include "skfloppy/disk.h"
#include "tests/skfloppy/fixture.h"

using namespace skfloppy;
using namespace skfixture;

namespace {

class Copying : public ::testing::Test {
 protected:
  void SetUp() override {
    boot_with_floppies(dir, {dir.file("b.d88"), dir.file("c.d88")});
    ASSERT_EQ(make_sk_volume(kUnitB), 0);
    ASSERT_EQ(make_sk_volume(kUnitC), 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    // Order matters: the unreadable-sector test damages a fixed sector that must fall inside the
    // second file added.
    ASSERT_TRUE(add_file(kUnitB, "OTHER", {1}));
    ASSERT_TRUE(add_file(kUnitB, "MANU0001-01", data));
    SkAddQuestions q;
    // Counts the question, then returns the flag as it stands at that moment, so a test may change
    // it after SetUp.
    q.overwrite = [this](uint8_t) { return ++asked, overwrite; };
    q.other_name = [](SkName*) { return false; };
    q.retry = [this](uint8_t, SkAddRefusal refusal, uint8_t) { return refusals.push_back(refusal), false; };
    copier.set_questions(q);
  }
  int run(const char* s, const char* name, const char* d) {
    const char* argv[] = {"txsk2sk", s, name, d};
    return copier.run(4, argv);
  }
  // Looks the name up in a freshly read index and reads the extent its label gives. Returns empty
  // when there is no such label; the name must be a valid SK name, as the conversion is
  // dereferenced unchecked.
  std::vector<uint8_t> file_on(uint8_t unit, const char* name) {
    std::array<uint8_t, kIndexImageBytes> image;
    EXPECT_EQ(ReadIndexCylinder(unit, image), 0);
    const int slot = find_file(image, *sk_name_from_display(name));
    if (slot < 0) return {};
    LabelSlot l(image, slot);
    std::vector<uint8_t> bytes;
    // The difference is the sector count, so whole sectors come back, including any padding after
    // the data.
    EXPECT_TRUE(sk_read_sectors(unit, *l.extent_begin(), *l.end_of_data() - *l.extent_begin(), &bytes));
    return bytes;
  }

  test::TempDir dir;
  std::vector<uint8_t> data = std::vector<uint8_t>(1000);
  Sk2sk copier;
  int asked = 0;
  bool overwrite = true;
  std::vector<SkAddRefusal> refusals;
};

}  // namespace

TEST_F(Copying, TheFileArrivesWhole) {
  EXPECT_EQ(run("b:", "manu0001-01", "C:"), kSk2skOk);
  std::vector<uint8_t> expected = data;
  // 1000 bytes were stored, so the last sector read back ends in 24 zero bytes.
  expected.resize(1024, 0);
  EXPECT_EQ(file_on(kUnitC, "MANU0001-01"), expected);
  // Again: the same name is asked about, and overwritten.  Only a drive
  // argument's first character counts, as for the converters.
  EXPECT_EQ(run("B:X", "MANU0001-01", "c"), kSk2skOk);
  // The first run found no such name on C:, so only the second one asked.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(file_on(kUnitC, "MANU0001-01"), expected);
}

TEST_F(Copying, FailuresAnswerNonZeroAndLeaveTheDestination) {
  const auto before = test::read_bytes(dir.file("c.d88"));
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  // Keys are queued before the run, since the test gets no control back until it returns.
  fe.push(pc98::key::kRet);
  EXPECT_EQ(run("B:", "NOFILE", "C:"), kSk2skFailed);
  fe.push(pc98::key::kRet);
  EXPECT_EQ(run("A:", "MANU0001-01", "C:"), kSk2skFailed);
  ASSERT_EQ(run("B:", "MANU0001-01", "C:"), kSk2skOk);
  const auto once = test::read_bytes(dir.file("c.d88"));
  overwrite = false;  // declined, and no other name
  EXPECT_EQ(run("B:", "MANU0001-01", "C:"), kSk2skFailed);
  EXPECT_EQ(test::read_bytes(dir.file("c.d88")), once);
  // Shows that a copy does alter the image file, which gives the equality above its meaning.
  EXPECT_NE(before, once);
}

TEST_F(Copying, AnUnreadableSourceSectorFailsWithANote) {
  std::string error;
  auto loaded = pc98::load_image_file(dir.file("b.d88"), &error);
  ASSERT_TRUE(loaded) << error;
  // Index 2 is the third sector of cylinder 1, head 0.
  loaded->image.track(1, 0)->sectors.at(2).crc_error = true;  // sector 01003, inside MANU0001-01
  const auto bytes = pc98::serialise_image(loaded->image, &error);
  ASSERT_TRUE(bytes) << error;
  test::write_bytes(dir.file("b.d88"), *bytes);
  const auto before = test::read_bytes(dir.file("c.d88"));
  std::vector<std::string> notes;
  copier.note = [&](const char* sjis) { notes.emplace_back(sjis); };
  auto& fe = static_cast<pc98::TestFrontend&>(pc98::machine().frontend());
  fe.push(pc98::key::kEsc);  // the retry dialog
  EXPECT_EQ(run("B:", "MANU0001-01", "C:"), kSk2skFailed);
  EXPECT_EQ(notes, std::vector<std::string>{"SKファイルのセクタが読めません <ESC>中止"});
  EXPECT_EQ(test::read_bytes(dir.file("c.d88")), before);
}
