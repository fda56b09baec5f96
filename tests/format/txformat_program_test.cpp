// TXFORMAT as a program run from a shell on its own, headless.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/format/floppy_fixture.h"

namespace {

std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Positions of the texts in the dumps, in this order; fails on the first
// one missing.
void expect_in_order(const std::string& dumps, std::initializer_list<std::string> texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    const size_t found = dumps.find(t, at);
    ASSERT_NE(found, std::string::npos) << "missing after byte " << at << ": " << t << "\n" << dumps;
    at = found + t.size();
  }
}

class TxformatProgram : public floppy_test::Bench {};

TEST_F(TxformatProgram, FormatsADosFloppyAndOffersTheChoicesAgain) {
  floppy_test::save_image(dir / "b.d88", floppy_test::dos_image());
  const std::string drives = "A=@/a B=fd:@/b.d88 C=@/c";
  // No TX.ENV yet: a first run, the form starts from the defaults.
  EXPECT_EQ(run_program("txformat", drives, "<DUMP><RIGHT><DOWN>disk1<RET><DUMP><RET><DUMP><RET><DUMP><RET><ESC>"), 0)
      << screen_dumps();
  expect_in_order(screen_dumps(), {
                                      u8s(u8"ドライブ Ｂ を初期化します   <ESC>中止 <RET>実行"),
                                      u8s(u8"物理フォーマットをします <RET>初期化する  <ESC>中止"),
                                      u8s(u8"初期化が終了しました"),
                                      "end of txformat",
                                  });
  pc98::DiskImage image = floppy_test::load(dir / "b.d88");
  auto vol = floppy_test::track_data(image, 0, 0);
  ASSERT_EQ(vol.size(), 3328u);
  skfloppy::to_ascii(vol);
  EXPECT_EQ(std::string(vol.begin() + 768, vol.begin() + 778), "VOL1DISK1 ");
  // A first run from a drive without TX.ENV keeps its settings per user.
  EXPECT_STREQ(test::read_env(user_env_path()).format_volume.data(), "DISK1");

  // Second run: the form offers B: and DISK1, and the SK floppy now only
  // gets the logical format.
  EXPECT_EQ(run_program("txformat", drives, "<DUMP><RET><DUMP><RET><DUMP><RET><ESC>"), 0);
  const std::string second = screen_dumps();
  expect_in_order(second, {
                              u8s(u8"ボリューム名  DISK1"),
                              u8s(u8"ドライブ Ｂ を初期化します"),
                              u8s(u8"初期化が終了しました"),
                          });
  EXPECT_EQ(second.find(u8s(u8"物理フォーマット")), std::string::npos);
  EXPECT_EQ(second.find(u8s(u8"環境ファイル")), std::string::npos);
}

TEST_F(TxformatProgram, ATxEnvThatCannotBeReadIsNotWrittenOver) {
  floppy_test::save_image(dir / "b.d88", floppy_test::dos_image());
  // The user's file, too short to be read: it stays as it is, whatever the
  // form chose.
  const std::string users(100, 'U');
  { std::ofstream(env_path(), std::ios::binary) << users; }
  run_program("txformat", "A=@/a B=fd:@/b.d88", "<RET><ESC><ESC>");
  EXPECT_EQ(test::read_file(env_path()), users);
}

}  // namespace
