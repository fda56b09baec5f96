// From TX5's drive selection, f･3 runs TXFORMAT on the DOS floppy in B:,
// and the SK list then opens it as an empty SK floppy.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/format/floppy_fixture.h"

namespace {

std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }

class Tx5FormatEndToEnd : public floppy_test::Bench {};

TEST_F(Tx5FormatEndToEnd, F3FormatsDriveBAndTheSkListShowsItEmpty) {
  const char* bin = std::getenv("SUITE_BIN");
  if (!bin || !std::filesystem::exists(std::filesystem::path(bin) / "tx5")) GTEST_SKIP() << "tx5 is not built here";
  floppy_test::save_image(dir / "b.d88", floppy_test::dos_image());
  EnvRecord env = patterned_env();
  std::strcpy(env.code_table_file.data(), "SK78A.TBL");
  std::strcpy(env.work_drive.data(), "A:\\");
  env.start_screen = 2;  // the drive selection
  env.format_drive = 1;  // B:
  write_env(env);

  // f･3; in TXFORMAT: B: is offered, the name E2E typed, confirm, physical
  // format, done, ESC back to TX5; then B: opened and the list dumped.
  EXPECT_EQ(run_program("tx5", "A=@/a B=fd:@/b.d88 C=@/c",
                        "<F3><DOWN>e2e<RET><DUMP><RET><DUMP><RET><DUMP><RET><ESC>"
                        "<RIGHT><RET><DUMP><ESC><F10>"),
            0)
      << screen_dumps();
  const std::string dumps = screen_dumps();
  const size_t asked = dumps.find(u8s(u8"物理フォーマットをします <RET>初期化する  <ESC>中止"));
  const size_t done = dumps.find(u8s(u8"初期化が終了しました"), asked);
  const size_t list = dumps.find(u8s(u8"【ＳＫモード】"), done);
  ASSERT_NE(asked, std::string::npos) << dumps;
  ASSERT_NE(done, std::string::npos) << dumps;
  ASSERT_NE(list, std::string::npos) << dumps;
  const std::string sk_list = dumps.substr(list);
  EXPECT_NE(sk_list.find(u8s(u8"ボリューム名 : E2E")), std::string::npos) << sk_list;
  EXPECT_NE(sk_list.find(u8s(u8"ファイル数 :       0")), std::string::npos) << sk_list;
  EXPECT_NE(sk_list.find(u8s(u8"空き容量 :  962 KB")), std::string::npos) << sk_list;
  EXPECT_NE(sk_list.find(u8s(u8"ファイルがありません")), std::string::npos) << sk_list;
}

}  // namespace
