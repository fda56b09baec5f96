// TX5's drive selection starts the tool programs: f･1 TXENV (a changed list
// format shows in the next SK list), f･2 TXTBL, f･5 TXMENU and back.  The
// real binaries run headless on one key script, with an SK floppy image in
// B: made by the suite's own tool.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::shell_quoted;

// TX.ENV: the sample code table, details with heading, sorted by name.
void write_env(const fs::path& p, uint16_t list_format) {
  unsigned char r[233] = {};
  std::memcpy(r, "SK78A.TBL", 9);
  std::memcpy(r + 49, "A:\\", 3);
  std::memcpy(r + 98, "vi", 2);
  r[196] = static_cast<unsigned char>(list_format);
  r[198] = 2;  // sort by name
  r[210] = 4;  // window colour
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(r), sizeof r);
}

class FromTx5 : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin_env = std::getenv("SUITE_BIN");
    if (!bin_env) GTEST_SKIP() << "SUITE_BIN not set";
    bin = bin_env;
    fs::path build = bin.parent_path();
    for (const auto& needed : {bin / "tx5", bin / "txenv", bin / "txtbl", bin / "txmenu",
                               build / "tools" / "make_sk_image", build / "share" / "SK78A.TBL"})
      if (!fs::exists(needed)) GTEST_SKIP() << needed << " not built";
    work = temp.path();
    fs::create_directories(work / "TX5");
    fs::create_directories(work / "tmp");
    write_env(work / "TX5" / "TX.ENV", 0);
    fs::copy_file(build / "share" / "SK78A.TBL", work / "TX5" / "SK78A.TBL");
    std::ofstream(work / "text.txt", std::ios::binary) << "SAMPLE TEXT\r\n";
    std::string make = shell_quoted((build / "tools" / "make_sk_image").string()) + " " +
                       shell_quoted((work / "vol.img").string()) + " " +
                       shell_quoted((work / "TX5" / "SK78A.TBL").string()) + " " +
                       shell_quoted((work / "text.txt").string()) + " MANU0001-01 >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }

  // TX5 /D headless with the key script; answers the exit status.
  int run_tx5(const std::string& script) {
    std::ofstream(work / "keys", std::ios::binary) << script;
    std::string drives = "A=" + (work / "TX5").string() + " B=fd:" + (work / "vol.img").string();
    std::string command =
        "cd " + shell_quoted((work / "TX5").string()) +
        " && env -u PC98_STATE PC98_HEADLESS=1 TMPDIR=" + shell_quoted((work / "tmp").string()) +
        " PC98_KEYS=" + shell_quoted((work / "keys").string()) +
        " PC98_SCREEN=" + shell_quoted((work / "screen.txt").string()) + " PC98_DRIVES=" + shell_quoted(drives) +
        " TX5='A:\\' " + shell_quoted((bin / "tx5").string()) + " /d 2>" + shell_quoted((work / "stderr.txt").string());
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string dump() { return read_file(work / "screen.txt"); }
  // The text of the last dump made for reason ("<DUMP> in txenv"): other
  // programs TX5 starts (the converter's preview) add dumps of their own.
  std::string dump_of(const std::string& reason) {
    std::string all = dump();
    size_t at = all.rfind(": " + reason + " ====");
    if (at == std::string::npos) return {};
    size_t end = all.find("==== dump ", at);
    return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }

  test::TempDir temp{"tools-e2e"};
  fs::path bin, work;
};

TEST_F(FromTx5, EnvSettingsChangeTheNextSkList) {
  // TX.ENV says details with heading; f･1, list format "ファイル名のみ", RET;
  // then the SK list of B:.
  ASSERT_EQ(run_tx5("<F1><DOWN><DOWN><DOWN><DOWN><RIGHT><RIGHT><DUMP><RET>"
                    "<RIGHT><RET><DUMP><ESC><F10>"),
            0)
      << read_file(work / "stderr.txt");
  std::string settings = dump_of("<DUMP> in txenv");
  EXPECT_NE(settings.find(" 環境設定 A:\\TX.ENV"), std::string::npos) << dump();
  EXPECT_NE(settings.find("ファイル一覧形式  詳細＋見出し  詳細表示  ファイル名のみ"), std::string::npos);
  std::string list = dump_of("<DUMP> in tx5");
  EXPECT_NE(list.find("│    MANU0001-01  "), std::string::npos) << list;
  EXPECT_EQ(list.find("(00)"), std::string::npos);
  std::string env = read_file(work / "TX5" / "TX.ENV");
  ASSERT_EQ(env.size(), 233u);
  EXPECT_EQ(env[196], 2);
  EXPECT_EQ(env[210], 4);  // not shown, passed through
}

TEST_F(FromTx5, CodeTableEditorAndMenuComeBackToTheDriveSelection) {
  std::ofstream(work / "TX5" / "TXMENU.DAT", std::ios::binary) << "1\r\nList\r\nls\r\n";
  ASSERT_EQ(run_tx5("<F2><DUMP>q<RET><F5><DUMP><F5><DUMP><F10>"), 0) << read_file(work / "stderr.txt");
  std::string table = dump_of("<DUMP> in txtbl");
  EXPECT_NE(table.find(" 文字対応表 JIS"), std::string::npos) << dump();
  EXPECT_NE(table.find("テーブル名 : SK78A.TBL"), std::string::npos);
  std::string menu = dump_of("<DUMP> in txmenu");
  EXPECT_NE(menu.find("  1･List"), std::string::npos) << dump();
  EXPECT_NE(menu.find("アプリケーションを選んで下さい"), std::string::npos);
  std::string back = dump_of("<DUMP> in tx5");
  EXPECT_NE(back.find(" 一覧表示 ドライブ指定"), std::string::npos) << dump();
}

}  // namespace
