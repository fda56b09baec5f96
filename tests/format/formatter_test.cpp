/*
 * Runs the floppy formatter on image files and checks three results: the messages it showed, the
 * image it left on disk and the choices kept in TX.ENV. A test saves an image, boots a machine
 * whose drive map points at it, writes the remembered choices, queues the keys and calls run().
 * boot() comes before the keys because it makes the frontend that holds them, and with it an empty
 * message log. A floppy already in the SK layout gets a new cylinder 0, while another one needs a
 * physical format that is asked for separately. The last test covers the progress bar's arithmetic
 * and drawing.
 */
#include "format/formatter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/format/floppy_fixture.h"
#include "toolkit/progress_bar.h"

namespace {

using floppy_test::load;
using floppy_test::save_image;
using floppy_test::track_data;
using pc98::ImageFormat;
using test::read_bytes;

constexpr const char* kDone = "初期化が終了しました";
constexpr const char* kPhysicalQuestion = "物理フォーマットをします <RET>初期化する  <ESC>中止";
constexpr KeyCode kCtrlY = 0x1519;  // clears the field

// The message shows the drive as a full-width letter, so callers pass "Ｂ" and not "B".
std::string confirm_for(const char* full_width_letter) {
  return std::string("ドライブ ") + full_width_letter + " を初期化します   <ESC>中止 <RET>実行";
}

// Cylinder 0 of an image file in readable form.
std::array<uint8_t, skfloppy::kIndexImageBytes> index_of(const pc98::DiskImage& image) {
  // The two sides of cylinder 0 are joined: 26 sectors of 128 bytes (3328) from head 0, then 26 of
  // 256 bytes (6656) from head 1. Offsets used by the tests count from the start of this joined
  // block.
  std::array<uint8_t, skfloppy::kIndexImageBytes> index{};
  auto h0 = track_data(image, 0, 0);
  auto h1 = track_data(image, 0, 1);
  EXPECT_EQ(h0.size(), 3328u);
  EXPECT_EQ(h1.size(), 6656u);
  // The checks above only report, so a track of the wrong size must stop here before the copies
  // run past the block. The caller then sees zeros.
  if (h0.size() != 3328 || h1.size() != 6656) return index;
  std::copy(h0.begin(), h0.end(), index.begin());
  std::copy(h1.begin(), h1.end(), index.begin() + 3328);
  skfloppy::to_ascii(index);
  return index;
}

// On head 0 a sector is 128 bytes, so offset 768 is the start of sector 7, the volume label, and
// 896 the start of sector 8, the first file label.
std::string field(const std::array<uint8_t, skfloppy::kIndexImageBytes>& index, int offset, int n) {
  return std::string(reinterpret_cast<const char*>(index.data()) + offset, static_cast<size_t>(n));
}

int file_count(std::array<uint8_t, skfloppy::kIndexImageBytes>& index) {
  int n = 0;
  for (int s = 0; s < skfloppy::kSlotCount; ++s)
    if (skfloppy::LabelSlot(index, s).state() == skfloppy::SlotState::kFile) ++n;
  return n;
}

// Every track of the image in the SK layout.
bool sk_layout(const pc98::DiskImage& image) {
  // The raw format has one fixed layout, so a track it can hold has the SK sector sizes and
  // densities. This works for D88 and IMD images too.
  for (int c = 0; c < 77; ++c)
    for (int h = 0; h < 2; ++h)
      if (!pc98::raw_can_hold(image, c, h, *image.track(c, h)) || !image.track(c, h)->formatted()) return false;
  return true;
}

class FormatterTest : public floppy_test::Bench {
 protected:
  // TX.ENV with every byte known and the formatter's fields set.
  EnvRecord env_with(int drive, const char* volume, int data_type) {
    EnvRecord r = patterned_env();
    r.format_drive = static_cast<uint16_t>(drive);
    r.format_volume.fill('\0');
    // Copies the letters without a terminator; the zero fill above supplies it as long as the name
    // has at most six letters, the field being seven bytes.
    std::memcpy(r.format_volume.data(), volume, std::strlen(volume));
    r.format_data_type = static_cast<uint16_t>(data_type);
    write_env(r);
    return r;
  }
  void keys(std::initializer_list<KeyCode> list) { fe->push(list); }
  void rights(int n) {
    for (int i = 0; i < n; ++i) fe->push(key::kRight);
  }
  void typed(const char* text) { fe->type(text); }
  int run() {
    const int code = txformat_main();
    // A key left over means that a question the test expected was never asked, even where the exit
    // status is right.
    EXPECT_TRUE(fe->keys.empty()) << fe->keys.size() << " keys left";
    return code;
  }
};

TEST_F(FormatterTest, SkFloppyIsOnlyLogicallyFormattedAndTheNameUpperCased) {
  // The same steps run on both formats, since only D88 records the data marks checked further
  // down; a raw image is sector data alone.
  for (ImageFormat format : {ImageFormat::kD88, ImageFormat::kRaw}) {
    SCOPED_TRACE(static_cast<int>(format));
    const char* name = format == ImageFormat::kD88 ? "b.d88" : "b.img";
    save_image(dir / name, floppy_test::sk_image(format, "OLD"));
    boot(std::string("A=@/a B=fd:@/") + name + " C=@/c");
    env_with(0, "", 0);
    rights(1);           // B:
    keys({key::kDown});  // volume name
    typed("s1");
    keys({key::kRet});             // accepted, the form ends
    keys({key::kRet, key::kRet});  // confirm; done
    keys({key::kEsc});
    EXPECT_EQ(run(), 0);
    // The exact list also shows that the physical format question did not come.
    EXPECT_EQ(fe->messages, (std::vector<std::string>{confirm_for("Ｂ"), kDone}));

    const pc98::DiskImage image = load(dir / name);
    auto index = index_of(image);
    EXPECT_EQ(field(index, 768, 10), "VOL1S1    ");
    EXPECT_EQ(field(index, 768 + 37, 4), "TEXT");
    EXPECT_EQ(field(index, 896, 4), "HDR1");
    EXPECT_EQ(file_count(index), 0);
    EXPECT_EQ(skfloppy::free_kilobytes(index), 962);
    if (format == ImageFormat::kD88) {
      // Records 1-8 carry normal data marks, the rest deleted-data marks.
      for (int r = 0; r < 26; ++r) EXPECT_EQ(image.track(0, 0)->sectors[static_cast<size_t>(r)].deleted, r >= 8) << r;
      EXPECT_TRUE(image.track(0, 1)->sectors[0].deleted);
    }
    // sk_image() had already filled this track with 0x40, so the check shows that the data area
    // still holds blanks, not that it was written again.
    EXPECT_EQ(track_data(image, 40, 1), std::vector<uint8_t>(6656, 0x40));
    EXPECT_EQ(read_env().format_drive, 1);
  }
}

TEST_F(FormatterTest, DosFloppyGetsThePhysicalFormatQuestion) {
  // Both passes start from a newly saved DOS image, so the accepted format of the first cannot
  // influence the refusal in the second.
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    save_image(dir / "b.d88", floppy_test::dos_image());
    const auto before = read_bytes(dir / "b.d88");
    boot("A=@/a B=fd:@/b.d88");
    env_with(1, "OLD", 0);
    keys({key::kDown, kCtrlY});
    typed("vol1");
    keys({key::kDown});  // accepted, on to the data type
    rights(2);           // MULT
    // The first RET ends the form, the second answers the confirmation and the third key answers
    // the physical format question. A refusal shows no closing message, so it needs one key fewer.
    keys({key::kRet, key::kRet, accept ? key::kRet : key::kEsc});
    if (accept) keys({key::kRet});  // done
    keys({key::kEsc});
    EXPECT_EQ(run(), 0);
    if (!accept) {
      EXPECT_EQ(fe->messages, (std::vector<std::string>{confirm_for("Ｂ"), kPhysicalQuestion}));
      EXPECT_EQ(read_bytes(dir / "b.d88"), before);
      continue;
    }
    EXPECT_EQ(fe->messages, (std::vector<std::string>{confirm_for("Ｂ"), kPhysicalQuestion, kDone}));
    const pc98::DiskImage image = load(dir / "b.d88");
    EXPECT_TRUE(sk_layout(image));
    auto index = index_of(image);
    // The label's own mark VOL1 is followed by the volume name, here also VOL1, padded with blanks
    // to six characters.
    EXPECT_EQ(field(index, 768, 10), "VOL1VOL1  ");
    EXPECT_EQ(field(index, 768 + 37, 4), "MULT");
    EXPECT_EQ(file_count(index), 0);
    EXPECT_EQ(skfloppy::free_kilobytes(index), 962);
    // The last track of the disk. dos_image() filled it with 0xE5, so the blanks prove that the
    // physical format reached the end.
    EXPECT_EQ(track_data(image, 76, 1), std::vector<uint8_t>(6656, 0x40));
    // The bar's row is blank again.
    EXPECT_EQ(test::row_text(7), std::string(80, ' '));
  }
}

TEST_F(FormatterTest, MissingImageIsCreatedInTheFormatItsExtensionNames) {
  const struct {
    const char* name;
    ImageFormat format;
  } cases[] = {{"new.d88", ImageFormat::kD88}, {"new.imd", ImageFormat::kImd}, {"new.img", ImageFormat::kRaw}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot(std::string("A=@/a B=fd:@/") + c.name);
    env_with(1, "NEW", 4);
    // The remembered choices are taken as they are: RET for the form, the confirmation, the
    // physical format question and the closing message, then ESC to leave.
    keys({key::kRet, key::kRet, key::kRet, key::kRet, key::kEsc});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fe->messages, (std::vector<std::string>{confirm_for("Ｂ"), kPhysicalQuestion, kDone}));
    const pc98::DiskImage image = load(dir / c.name);
    EXPECT_EQ(image.format, c.format);
    EXPECT_TRUE(sk_layout(image));
    auto index = index_of(image);
    EXPECT_EQ(field(index, 768, 10), "VOL1NEW   ");
    EXPECT_EQ(field(index, 768 + 37, 4), "FONT");
    if (c.format == ImageFormat::kRaw) {
      // One track of 26 × 128 bytes and 153 of 26 × 256: 3328 + 153 × 6656 = 1,021,696.
      EXPECT_EQ(read_bytes(dir / c.name).size(), 1021696u);
    }
  }
}

TEST_F(FormatterTest, ImageThatCannotBeReadFailsThePhysicalFormatUntouched) {
  const std::vector<uint8_t> junk(100, 0x11);  // shorter than a D88 header
  floppy_test::write_bytes(dir / "b.d88", junk);
  boot("A=@/a B=fd:@/b.d88");
  env_with(1, "VOL", 0);
  keys({key::kRet, key::kRet, key::kRet, key::kRet, key::kEsc});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fe->messages,
            (std::vector<std::string>{confirm_for("Ｂ"), kPhysicalQuestion, "物理フォーマットに失敗しました"}));
  EXPECT_EQ(read_bytes(dir / "b.d88"), junk);
}

TEST_F(FormatterTest, DrivesThatCannotBeFormattedAreTold) {
  save_image(dir / "ro.d88", floppy_test::sk_image(ImageFormat::kD88));
  pc98::DiskImage flagged = floppy_test::sk_image(ImageFormat::kD88);
  // Protection comes in two forms here: a flag stored inside the image, and below a file without
  // write permission.
  flagged.write_protected = true;
  save_image(dir / "wp.d88", flagged);
  std::filesystem::permissions(dir / "ro.d88", std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
  // The field asks tells whether the confirmation comes before the message. A drive of the wrong
  // kind is refused straight from the form, but an empty or protected floppy is noticed only after
  // the user has confirmed.
  const struct {
    int drive;
    bool asks;
    const char* message;
  } cases[] = {
      {2, false, "このドライブは指定できません"},       // C: a DOS drive
      {7, false, "このドライブは指定できません"},       // H: no drive at all
      {1, true, "フロッピーがセットされていません"},    // B: empty
      {3, true, "フロッピーが書込み保護されています"},  // D: read-only file
      {4, true, "フロッピーが書込み保護されています"},  // E: write-protect flag
  };
  // Indexed by drive number, 0 for A: to 7 for H:.
  const char* letters[] = {"Ａ", "Ｂ", "Ｃ", "Ｄ", "Ｅ", "Ｆ", "Ｇ", "Ｈ"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive);
    boot("A=@/a B=fd: C=@/c D=fd:@/ro.d88 E=fd:@/wp.d88");
    env_with(c.drive, "VOL", 0);
    keys({key::kRet});  // the remembered choices
    if (c.asks) keys({key::kRet});
    keys({key::kRet, key::kEsc});
    const auto ro = read_bytes(dir / "ro.d88");
    const auto wp = read_bytes(dir / "wp.d88");
    EXPECT_EQ(run(), 0);
    std::vector<std::string> expected;
    if (c.asks) expected.push_back(confirm_for(letters[c.drive]));
    expected.push_back(c.message);
    EXPECT_EQ(fe->messages, expected);
    EXPECT_EQ(read_bytes(dir / "ro.d88"), ro);
    EXPECT_EQ(read_bytes(dir / "wp.d88"), wp);
  }
}

// Calls the check directly on a buffer, which it changes in place: letters become upper case even
// in a name that is then refused. An accepted name has a letter first and only letters and digits
// after it.
TEST_F(FormatterTest, VolumeNameRules) {
  boot("A=@/a");
  const struct {
    const char* typed;
    const char* result;
    int accepted;
  } cases[] = {
      {"s1", "S1", 1},
      {"abcdef", "ABCDEF", 1},
      {"Z9", "Z9", 1},
      {"1S", "1S", 0},
      {"", "", 0},
      {"A_B", "A_B", 0},
      {"A B", "A B", 0},
      {"Ａ", "Ａ", 0},
      {"ab\x83\x61", "AB\x83\x61", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    fe->messages.clear();
    // The refusal waits for a key, so the key has to be queued before the call.
    if (!c.accepted) keys({key::kRet});
    std::array<char, 8> text{};
    std::strcpy(text.data(), c.typed);
    EXPECT_EQ(validate_volume_name(text.data()), c.accepted);
    EXPECT_STREQ(text.data(), c.result);
    EXPECT_EQ(fe->messages.size(), c.accepted ? 0u : 1u);
    if (!c.accepted) {
      EXPECT_EQ(fe->messages[0], "ボリューム名が間違っています");
    }
  }
}

TEST_F(FormatterTest, RetOnAChoiceWithABadNameIsRefusedBeforeFormatting) {
  // RET on the drive choice never visits the name field, so the remembered name must be checked
  // when the form is accepted. An empty name and one starting with a digit both bring the form
  // back with no confirmation asked.
  for (const char* remembered : {"", "9X"}) {
    SCOPED_TRACE(remembered);
    save_image(dir / "b.d88", floppy_test::sk_image(ImageFormat::kD88));
    const auto before = read_bytes(dir / "b.d88");
    boot("A=@/a B=fd:@/b.d88");
    env_with(1, remembered, 0);
    keys({key::kRet});  // RET on the drive choice
    keys({key::kRet});  // the refusal
    keys({key::kEsc});  // the form came back
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fe->messages, (std::vector<std::string>{"ボリューム名が間違っています"}));
    EXPECT_EQ(read_bytes(dir / "b.d88"), before);
  }
}

TEST_F(FormatterTest, ChoicesAreRememberedAndOtherEnvBytesKept) {
  boot("A=@/a B=fd: C=@/c D=fd: E=fd:@/e.d88");
  save_image(dir / "e.d88", floppy_test::sk_image(ImageFormat::kD88));
  const EnvRecord before = env_with(0, "", 0);
  rights(4);  // E:
  keys({key::kDown});
  typed("keep");
  keys({key::kDown});
  rights(3);  // DTCT
  keys({key::kRet, key::kRet, key::kRet, key::kEsc});
  EXPECT_EQ(run(), 0);
  const EnvRecord after = read_env();
  const auto* b = reinterpret_cast<const uint8_t*>(&before);
  const auto* a = reinterpret_cast<const uint8_t*>(&after);
  // Bytes 216 to 226 are the formatter's own: two for the drive, seven for the name and two for
  // the data type. The pattern written by env_with() makes a change to another byte visible.
  for (size_t i = 0; i < sizeof(EnvRecord); ++i)
    if (i < 216 || i >= 227) {
      EXPECT_EQ(a[i], b[i]) << "byte " << i;
    }
  EXPECT_EQ(after.format_drive, 4);
  EXPECT_STREQ(after.format_volume.data(), "KEEP");
  EXPECT_EQ(uint16_t{after.format_data_type}, 3);

  // A change left with ESC is not kept.
  boot("A=@/a B=fd: C=@/c D=fd: E=fd:@/e.d88");
  // LEFT moves from E: to D: and the name is replaced, yet ESC must leave both fields in TX.ENV as
  // the first run stored them.
  keys({key::kLeft, key::kDown, kCtrlY});
  typed("x");
  keys({key::kEsc});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(read_env().format_drive, 4);
  EXPECT_STREQ(read_env().format_volume.data(), "KEEP");

  // The next run offers them: RET alone formats E: as KEEP, DTCT.
  save_image(dir / "e.d88", floppy_test::sk_image(ImageFormat::kD88, "OTHER"));
  boot("A=@/a B=fd: C=@/c D=fd: E=fd:@/e.d88");
  keys({key::kRet, key::kRet, key::kRet, key::kEsc});
  EXPECT_EQ(run(), 0);
  // The floppy was saved again under the name OTHER, so the KEEP found below can only come from
  // the remembered settings.
  EXPECT_EQ(fe->messages, (std::vector<std::string>{confirm_for("Ｅ"), kDone}));
  auto index = index_of(load(dir / "e.d88"));
  EXPECT_EQ(field(index, 768, 10), "VOL1KEEP  ");
  EXPECT_EQ(field(index, 768 + 37, 4), "DTCT");
}

TEST_F(FormatterTest, RememberedIndexesOutOfRangeFallBackToTheDefaults) {
  boot("A=@/a");
  EnvRecord r = patterned_env();
  const struct {
    uint16_t drive, data_type;
    const char volume[7];
    int want_drive, want_type;
    const char* want_volume;
  } cases[] = {
      {7, 5, {'A', 'B', 0}, 7, 5, "AB"},
      {8, 6, {'X', 0}, 0, 0, "X"},
      {0xFFFF, 0x8000, {'A', 'B', 'C', 'D', 'E', 'F', 'G'}, 0, 0, "ABCDEF"},
  };
  for (const auto& c : cases) {
    r.format_drive = c.drive;
    r.format_data_type = c.data_type;
    // All seven bytes are copied, so the third case has no terminator in the field.
    // take_settings() must cut it to six letters and end the text itself.
    std::memcpy(r.format_volume.data(), c.volume, 7);
    Formatter f;
    f.take_settings(r);
    // Drives 0 to 7 and data types 0 to 5 are valid, and the first value beyond either falls back
    // to 0. 0xFFFF and 0x8000 would be negative as signed 16-bit numbers, so a test of the upper
    // limit alone could let them through.
    EXPECT_EQ(f.choices().drive, c.want_drive);
    EXPECT_EQ(f.choices().data_type, c.want_type);
    EXPECT_STREQ(f.choices().volume.data(), c.want_volume);
  }
}

TEST(ProgressBarTest, CellAndPercentArithmetic) {
  pc98::boot_for_test();
  const struct {
    int total, count, cell, percent;
  } cases[] = {
      {152, 0, 0, 0},      {152, 4, 1, 2}, {152, 76, 20, 50},  {152, 151, 39, 99}, {152, 152, 39, 100},
      {152, 153, 39, 100}, {296, 1, 0, 0}, {296, 148, 20, 50}, {296, 295, 39, 99}, {296, 296, 39, 100},
  };
  for (const auto& c : cases) {
    ProgressBar bar(1, 7, "x", c.total);
    // The cell is count × 40 / total rounded down, and at most 39. For 4 of 152 that is 160 / 152,
    // cell 1, and 400 / 152 gives 2 percent; a full count would give cell 40 and is held at 39.
    EXPECT_EQ(bar.cell_of(c.count), c.cell) << c.total << "/" << c.count;
    EXPECT_EQ(bar.percent_of(c.count), c.percent) << c.total << "/" << c.count;
  }

  // On screen: the label, the cells from column 14, the percentage after them.
  ProgressBar bar(1, 7, "初期化中です ", 152);
  bar.draw();
  EXPECT_EQ(test::row_text(7, 1, 13), "初期化中です ");
  // Here the column comes first and then the row, the reverse of row_text(). The label starts in
  // column 1 and is 13 columns wide, so the first cell is in column 14.
  EXPECT_EQ(test::code_at(14, 7), 0xA5);
  EXPECT_EQ(test::attr_at(14, 7), attr::kCyan);
  // Runs one step past the total of 152, so a count that is too high must neither colour a 41st
  // cell nor show more than 100%.
  for (int t = 0; t < 154; ++t) bar.set(t);
  for (int x = 14; x < 54; ++x) EXPECT_EQ(test::attr_at(x, 7), attr::kWhiteReverse) << x;
  EXPECT_EQ(test::row_text(7, 54, 4), "100%");
  EXPECT_EQ(test::attr_at(54, 7), attr::kCyan);
  bar.erase();
  EXPECT_EQ(test::row_text(7), std::string(80, ' '));
}

}  // namespace
