// TXVCOPY as a program run from a shell on its own, headless.
#include <gtest/gtest.h>

#include <string>

#include "tests/format/floppy_fixture.h"

namespace {

// A u8 literal is made of char8_t in C++20 and does not convert to std::string, so its UTF-8 bytes
// are reinterpreted for searching the dumps.
std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }

class TxvcopyProgram : public floppy_test::Bench {};

TEST_F(TxvcopyProgram, CopiesBToDAndKeepsTheDrives) {
  pc98::DiskImage source = floppy_test::sk_image(pc98::ImageFormat::kD88, "SRC");
  for (auto& s : source.track(30, 1)->sectors) s.data.assign(256, 0x5A);
  floppy_test::save_image(dir / "src.d88", source);
  floppy_test::save_image(dir / "dst.img", floppy_test::sk_image(pc98::ImageFormat::kRaw, "DST"));
  // No TX.ENV yet: a first run with the defaults; B: to D:, confirm, and end.
  EXPECT_EQ(run_program("txvcopy", "A=@/a B=fd:@/src.d88 C=@/c D=fd:@/dst.img",
                        "<RIGHT><DOWN><RIGHT><RIGHT><RIGHT><RET><DUMP><RET><DUMP><ESC>"),
            0)
      << screen_dumps();
  const std::string dumps = screen_dumps();
  const size_t confirm = dumps.find(u8s(u8"複写を行ないます.  <RET>実行　<ESC>中止"));
  const size_t done = dumps.find(u8s(u8"フロッピー複写が終了しました. <RET>もう一度   <ESC>中止"));
  ASSERT_NE(confirm, std::string::npos) << dumps;
  ASSERT_NE(done, std::string::npos) << dumps;
  EXPECT_LT(confirm, done);
  EXPECT_NE(dumps.find("100%", confirm), std::string::npos);

  const pc98::DiskImage src = floppy_test::load(dir / "src.d88");
  const pc98::DiskImage dst = floppy_test::load(dir / "dst.img");
  for (int c = 0; c <= 74; ++c)
    for (int h = 0; h < 2; ++h)
      EXPECT_EQ(floppy_test::track_data(dst, c, h), floppy_test::track_data(src, c, h)) << c << "/" << h;
  // A first run from a drive without TX.ENV keeps its settings per user.
  const EnvRecord env = test::read_env(user_env_path());
  EXPECT_EQ(uint16_t{env.copy_source_drive}, 1);
  EXPECT_EQ(uint16_t{env.copy_dest_drive}, 3);
}

}  // namespace
