#include "vcopy/copier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skfloppy/disk.h"
#include "tests/format/floppy_fixture.h"
#include "toolkit/forms.h"

namespace {

using floppy_test::load;
using floppy_test::save_image;
using floppy_test::track_data;
using pc98::ImageFormat;
using test::read_bytes;

constexpr const char* kConfirm = "複写を行ないます.  <RET>実行　<ESC>中止";
constexpr const char* kFinished = "フロッピー複写が終了しました. <RET>もう一度   <ESC>中止";
constexpr const char* kFailed = "複写に失敗しました";

// Drives: A: and C: directories; B: and D: SK floppies; E: a DOS floppy,
// F: write-protected.
constexpr const char* kDrives = "A=@/a B=fd:@/src.d88 C=@/c D=fd:@/dst.d88 E=fd:@/dos.d88 F=fd:@/wp.d88";

// A source whose every data track holds its own bytes, cylinders 75 and
// 76 included.
pc98::DiskImage source_image() {
  pc98::DiskImage image = floppy_test::sk_image(ImageFormat::kD88, "SRC");
  for (int c = 1; c < 77; ++c)
    for (int h = 0; h < 2; ++h)
      for (auto& s : image.track(c, h)->sectors)
        for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<uint8_t>(c * 7 + h * 3 + s.r + i);
  return image;
}

pc98::DiskImage destination_image() {
  pc98::DiskImage image = floppy_test::sk_image(ImageFormat::kD88, "DST");
  for (int c = 1; c < 77; ++c)
    for (int h = 0; h < 2; ++h)
      for (auto& s : image.track(c, h)->sectors) s.data.assign(256, 0x77);
  return image;
}

struct Transfer {
  uint8_t unit, command;
  int cylinder, head;
};

class CopierTest : public floppy_test::Bench {
 protected:
  void SetUp() override {
    Bench::SetUp();
    save_image(dir / "src.d88", source_image());
    save_image(dir / "dst.d88", destination_image());
    save_image(dir / "dos.d88", floppy_test::dos_image());
    pc98::DiskImage wp = destination_image();
    wp.write_protected = true;
    save_image(dir / "wp.d88", wp);
    boot(kDrives);
    EnvRecord r = patterned_env();
    write_env(r);
    env_before = r;
  }

  // The form from A:/A: to the given drives, then RET.
  void choose(int source, int destination) {
    for (int i = 0; i < source; ++i) fe->push(key::kRight);
    fe->push(key::kDown);
    for (int i = 0; i < destination; ++i) fe->push(key::kRight);
    fe->push(key::kRet);
  }

  // A copier whose transfers are logged; answer may change a status.
  void watch(Copier& copier, std::function<int(const Transfer&, int)> answer = nullptr) {
    copier.set_track_transfer([this, answer](uint8_t unit, uint8_t command, int c, int h, std::span<uint8_t> buffer) {
      const int status = skfloppy::TransferTrack(unit, command, c, h, buffer);
      transfers.push_back({unit, command, c, h});
      return answer ? answer(transfers.back(), status) : status;
    });
  }

  int run_program(Copier& copier) {
    copier.take_settings(env_before);
    int n = 0;
    while (copier.dialog() == 1) ++n;
    EXPECT_TRUE(fe->keys.empty()) << fe->keys.size() << " keys left";
    return n;
  }

  std::vector<Transfer> transfers;
  EnvRecord env_before{};
};

TEST_F(CopierTest, DrivesAreCheckedInOrderBeforeAnythingIsRead) {
  const struct {
    int source, destination;
    const char* message;
  } cases[] = {
      {1, 1, "送り元と受け側のドライブが同じです"}, {0, 3, "送り側のドライブが正しくありません"},  // A: a DOS drive
      {7, 2, "送り側のドライブが正しくありません"},  // H: no drive; C: checked after it
      {1, 2, "受け側のドライブが正しくありません"}, {1, 7, "受け側のドライブが正しくありません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fe->messages.clear();
    Copier copier;
    watch(copier);
    choose(c.source, c.destination);
    fe->push({key::kRet, key::kEsc});  // the message; ESC on the form
    EXPECT_EQ(copier.dialog(), 0);
    EXPECT_EQ(fe->messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(transfers.empty());
  }
}

TEST_F(CopierTest, FullCopyMovesCylindersZeroTo74InBatchesOfEight) {
  const auto src_before = read_bytes(dir / "src.d88");
  const pc98::DiskImage dst_before = load(dir / "dst.d88");
  Copier copier;
  watch(copier);
  choose(1, 3);         // B: to D:
  fe->push(key::kRet);  // confirm
  fe->push(key::kRet);  // once more: the form comes back
  // On the form again: B: and D: are chosen.
  int source_attr = 0, dest_attr = 0;
  fe->before_key = [&](size_t left) {
    if (left != 1) return;
    source_attr = test::attr_at(27, 7);  // "B:" of the source line, being changed
    dest_attr = test::attr_at(35, 8);    // "D:" of the destination line
  };
  fe->push(key::kEsc);
  EXPECT_EQ(run_program(copier), 1);
  EXPECT_EQ(fe->messages, (std::vector<std::string>{kConfirm, kFinished}));
  EXPECT_EQ(source_attr, attr::kWhite | kChoiceActive);
  EXPECT_EQ(dest_attr, attr::kWhite | kChoiceInactive);
  EXPECT_EQ(copier.choices().source, 1);
  EXPECT_EQ(copier.choices().destination, 3);
  EXPECT_NE(test::row_text(7).find("100%"), std::string::npos);

  // 296 transfers, eight reads of one head then their eight writes.
  ASSERT_EQ(transfers.size(), 296u);
  EXPECT_EQ(transfers[0].command, 0x56);
  EXPECT_EQ(transfers[0].unit, 0x90);
  EXPECT_EQ(transfers[7].cylinder, 8);
  EXPECT_EQ(transfers[8].command, 0x55);
  EXPECT_EQ(transfers[8].unit, 0x91);
  EXPECT_EQ(transfers[8].cylinder, 1);
  EXPECT_EQ(transfers[16].head, 1);
  EXPECT_EQ(transfers[16].cylinder, 1);
  EXPECT_EQ(transfers[295].command, 0x55);
  EXPECT_EQ(transfers[295].cylinder, 74);
  EXPECT_EQ(transfers[295].head, 1);
  EXPECT_EQ(transfers[292].cylinder, 73);  // the last batch: 73 and 74 only

  const pc98::DiskImage src = load(dir / "src.d88");
  const pc98::DiskImage dst = load(dir / "dst.d88");
  EXPECT_EQ(read_bytes(dir / "src.d88"), src_before);
  for (int c = 0; c < 77; ++c)
    for (int h = 0; h < 2; ++h) {
      const pc98::DiskImage& want = c <= 74 ? src : dst_before;
      EXPECT_EQ(track_data(dst, c, h), track_data(want, c, h)) << c << "/" << h;
    }
}

TEST_F(CopierTest, ProgramKeepsTheDrivesInTxEnv) {
  Copier copier;
  watch(copier);
  choose(3, 1);                      // D: to B:
  fe->push({key::kRet, key::kEsc});  // confirm; end after the copy
  EXPECT_EQ(run_program(copier), 0);
  copier.store_settings(env_record());
  EXPECT_EQ(uint16_t{env_record().copy_source_drive}, 3);
  EXPECT_EQ(uint16_t{env_record().copy_dest_drive}, 1);

  // The program itself: a change left with ESC is not kept.
  EnvRecord r = env_before;
  r.copy_source_drive = 3;
  r.copy_dest_drive = 9;  // out of range: A:
  write_env(r);
  fe->push({key::kRight, key::kEsc});
  EXPECT_EQ(txvcopy_main(), 0);
  const EnvRecord after = read_env();
  EXPECT_EQ(uint16_t{after.copy_source_drive}, 3);
  EXPECT_EQ(uint16_t{after.copy_dest_drive}, 0);
  const auto* a = reinterpret_cast<const uint8_t*>(&after);
  const auto* b = reinterpret_cast<const uint8_t*>(&r);
  for (size_t i = 0; i < sizeof(EnvRecord); ++i)
    if (i < 227 || i >= 231) {
      EXPECT_EQ(a[i], b[i]) << "byte " << i;
    }
}

TEST_F(CopierTest, DestinationsThatCannotTakeTheCopyFail) {
  const struct {
    const char* drives;
    int destination;
  } cases[] = {
      {kDrives, 4},                             // a DOS floppy
      {kDrives, 5},                             // write-protected
      {"A=@/a B=fd:@/src.d88 C=@/c D=fd:", 3},  // no floppy
  };
  for (const auto& [drives, destination] : cases) {
    SCOPED_TRACE(destination);
    boot(drives);
    transfers.clear();
    const auto dos = read_bytes(dir / "dos.d88");
    const auto wp = read_bytes(dir / "wp.d88");
    Copier copier;
    watch(copier);
    choose(1, destination);
    fe->push({key::kRet, key::kRet});  // confirm; the failure
    fe->push(key::kEsc);               // the form came back
    EXPECT_EQ(run_program(copier), 1);
    EXPECT_EQ(fe->messages, (std::vector<std::string>{kConfirm, kFailed}));
    EXPECT_TRUE(transfers.empty());  // cylinder 0 failed already
    EXPECT_EQ(read_bytes(dir / "dos.d88"), dos);
    EXPECT_EQ(read_bytes(dir / "wp.d88"), wp);
  }
}

TEST_F(CopierTest, ReadStatus10hCountsAsRead) {
  const struct {
    int status;
    bool completes;
  } cases[] = {{0x10, true}, {0x11, false}, {0xB0, false}, {0x60, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    save_image(dir / "dst.d88", destination_image());
    const auto dst_before = read_bytes(dir / "dst.d88");
    fe->messages.clear();
    transfers.clear();
    Copier copier;
    watch(copier, [&](const Transfer& t, int status) {
      return t.command == 0x56 && t.cylinder == 40 && t.head == 1 ? c.status : status;
    });
    choose(1, 3);
    fe->push({key::kRet, c.completes ? key::kEsc : key::kRet});
    if (!c.completes) fe->push(key::kEsc);
    EXPECT_EQ(run_program(copier), c.completes ? 0 : 1);
    EXPECT_EQ(fe->messages, (std::vector<std::string>{kConfirm, c.completes ? kFinished : kFailed}));
    const pc98::DiskImage dst = load(dir / "dst.d88");
    const pc98::DiskImage src = load(dir / "src.d88");
    EXPECT_EQ(track_data(dst, 40, 1) == track_data(src, 40, 1), c.completes);
    if (!c.completes) {
      EXPECT_EQ(transfers.back().cylinder, 40);
      // A copy that fails on the way leaves the destination as it was.
      EXPECT_EQ(read_bytes(dir / "dst.d88"), dst_before);
    }
  }
}

}  // namespace
