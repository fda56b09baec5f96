// The conventions of text files: line ends and the characters of two
// Unicode forms in UTF-8 output, what put makes of a byte order mark and of
// text after an end mark, the messages naming where a text cannot be added,
// and cat on a terminal.
#include <gtest/gtest.h>

#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/skdisk/test_support.h"

namespace {

namespace fs = std::filesystem;
using skdisk_test::sk;
using test::read_file;
using test::TempDir;
using test::write_file;

// 〜−¢ CR LF A CR LF in Shift-JIS, and in UTF-8 of both forms.
const std::string kDualText = "\x81\x60\x81\x7C\x81\x91\r\nA\r\n";
const std::string kCp932Crlf = "\xEF\xBD\x9E\xEF\xBC\x8D\xEF\xBF\xA0\r\nA\r\n";  // ～－￠
const std::string kJisLf = "\xE3\x80\x9C\xE2\x88\x92\xC2\xA2\nA\n";              // 〜−¢

class Text : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fresh = std::make_unique<TempDir>();
    const auto r = sk({"mkfs", "-V", "TEXT", *fresh / "fresh.img"});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  static void TearDownTestSuite() { fresh.reset(); }
  void SetUp() override {
    image = dir / "vol.img";
    fs::copy_file(*fresh / "fresh.img", image);
  }
  // Puts bytes as NAME with the options; the run's result.
  skdisk_test::RunResult put(const std::string& bytes, const std::string& name, std::vector<std::string> options = {}) {
    write_file(dir / "in.txt", bytes);
    options.insert(options.begin(), "put");
    for (const std::string& a : {image, dir / "in.txt", name}) options.push_back(a);
    return sk(options);
  }

  static std::unique_ptr<TempDir> fresh;
  TempDir dir;
  std::string image;
};
std::unique_ptr<TempDir> Text::fresh;

TEST_F(Text, Utf8OutputInTheChosenLineEndsAndForms) {
  ASSERT_EQ(put(kDualText, "DUAL").code, 0);
  struct Case {
    std::vector<std::string> style;
    std::string utf8;
  };
  const Case cases[] = {
      {{}, kCp932Crlf},  // the defaults: crlf, cp932
      {{"--eol", "crlf", "--map", "cp932"}, kCp932Crlf},
      {{"--eol=lf", "--map=jis"}, kJisLf},
      {{"--map", "jis"}, "\xE3\x80\x9C\xE2\x88\x92\xC2\xA2\r\nA\r\n"},
      {{"--eol", "lf"}, "\xEF\xBD\x9E\xEF\xBC\x8D\xEF\xBF\xA0\nA\n"},
  };
  for (const Case& c : cases) {
    const std::string shown = testing::PrintToString(c.style);
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.begin() + 1, "--utf8");
      args.insert(args.begin() + 2, c.style.begin(), c.style.end());
      return sk(args);
    };
    EXPECT_EQ(with({"cat", image, "DUAL"}).out, c.utf8) << shown;
    fs::remove_all(dir / "out");
    ASSERT_EQ(with({"get", image, "DUAL", dir / "get.txt"}).code, 0) << shown;
    EXPECT_EQ(read_file(dir / "get.txt"), c.utf8) << shown;
    ASSERT_EQ(with({"get", "-a", image, dir / "out/all"}).code, 0) << shown;
    EXPECT_EQ(read_file(dir / "out/all/DUAL"), c.utf8) << shown;
    ASSERT_EQ(with({"extract", "-o", dir / "out/ex", image}).code, 0) << shown;
    EXPECT_EQ(read_file(dir / "out/ex/vol/DUAL"), c.utf8) << shown;
  }
  // Shift-JIS output keeps its bytes: no style applies to it.
  for (const auto& line : std::vector<std::vector<std::string>>{{"cat", "--eol", "lf", image, "DUAL"},
                                                                {"get", "--map", "jis", image, "DUAL", "-"},
                                                                {"cat", "--words", "--map", "jis", image, "DUAL"},
                                                                {"put", "--eol", "lf", image, dir / "x", "X"}}) {
    const auto r = sk(line);
    EXPECT_EQ(r.code, 2) << line[1];
    EXPECT_EQ(r.out, "");
  }
  EXPECT_NE(sk({"cat", "--utf8", "--eol", "cr", image, "DUAL"}).err.find("--eol takes lf or crlf"), std::string::npos);
  EXPECT_NE(sk({"cat", "--utf8", "--map=ucs", image, "DUAL"}).err.find("--map takes cp932 or jis"), std::string::npos);
}

TEST_F(Text, Utf8InputTakesEitherFormLineEndAndAByteOrderMark) {
  struct Case {
    const char* what;
    std::string utf8;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"cp932 forms, CR LF", kCp932Crlf, {}},
      {"jis forms, LF", kJisLf, {}},
      {"jis forms under --map cp932", kJisLf, {"--map", "cp932", "--eol", "crlf"}},
      {"cp932 forms under --map jis", kCp932Crlf, {"--map", "jis", "--eol", "lf"}},
      {"a byte order mark", "\xEF\xBB\xBF" + kJisLf, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "IN-" + std::to_string(++n);
    std::vector<std::string> options = c.options;
    options.insert(options.begin(), "--utf8");
    const auto r = put(c.utf8, name, options);
    ASSERT_EQ(r.code, 0) << c.what << ": " << r.err;
    EXPECT_EQ(sk({"cat", image, name}).out, kDualText) << c.what;
  }
  // Only a mark at the start is one; further on it is a character.
  EXPECT_NE(put("A\xEF\xBB\xBF", "BOM", {"--utf8"}).err.find("U+FEFF"), std::string::npos);
}

TEST_F(Text, TextAfterTheEndMarkIsNamedOrKept) {
  struct Case {
    std::string bytes;
    bool keep;
    std::string added;    // as cat shows it
    std::string warning;  // after "skdisk: warning: FILE: ", "" for none
  };
  const Case cases[] = {
      {"ABC\r\n\x1A", false, "ABC\r\n", ""},
      {std::string("ABC\r\n\x1A\x1A\0\x1A", 9), false, "ABC\r\n", ""},  // a DOS file's padding
      {"ABC\r\n\x1AXYZ\r\n", false, "ABC\r\n",
       "5 bytes after the end mark 1Ah at byte 5 are not added (--keep-after-eof adds them)"},
      {"ABC\r\n\x1AXYZ\r\n\x1A", true, "ABC\r\nXYZ\r\n", ""},
      {"AB\032C\032\032", true, "ABC", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "EOF-" + std::to_string(++n);
    auto r = put(c.bytes, name, c.keep ? std::vector<std::string>{"--keep-after-eof"} : std::vector<std::string>{});
    ASSERT_EQ(r.code, 0) << name << ": " << r.err;
    EXPECT_EQ(r.err, c.warning.empty() ? "" : "skdisk: warning: " + (dir / "in.txt") + ": " + c.warning + "\n") << name;
    EXPECT_EQ(sk({"cat", image, name}).out, c.added) << name;
  }
  // What the mark hides is not read as UTF-8 either.
  auto r = put("A\r\n\x1A\xFF\xFE", "HIDDEN", {"--utf8"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("2 bytes after the end mark 1Ah at byte 3"), std::string::npos) << r.err;
  EXPECT_EQ(sk({"rm", "--keep-after-eof", image, "HIDDEN"}).code, 2);
  EXPECT_EQ(sk({"get", "--keep-after-eof", image, "HIDDEN", "-"}).code, 2);
}

TEST_F(Text, WhereATextCannotBeAddedIsNamed) {
  struct Case {
    std::string bytes;
    bool utf8;
    std::string message;
  };
  const Case cases[] = {
      // Outside JIS X 0208: an IBM extension (in CP932 but not in SK), and
      // characters Shift-JIS has no code for.
      {"A\r\nB\r\n\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE9\xAB\x99\r\n", true,
       "line 3, column 5 (byte 18): \xE9\xAB\x99 (U+9AD9) is not in JIS X 0208"},
      {"\xEF\xBB\xBF\xE9\xAB\x99", true, "line 1, column 1 (byte 3): \xE9\xAB\x99 (U+9AD9) is not in JIS X 0208"},
      {"A\r\n\xFB\xFC", false, "line 2 (byte 3): \xE9\xAB\x99 (FBFCh) is not in JIS X 0208"},
      {"ok\n\xF0\x9F\x98\x80", true, "line 2, column 1 (byte 3): \xF0\x9F\x98\x80 (U+1F600) is not in JIS X 0208"},
      {"\xC3\xA9", true, "line 1, column 1 (byte 0): \xC3\xA9 (U+00E9) is not in JIS X 0208"},
      // Malformed UTF-8: overlong, a surrogate, cut short, a stray byte.
      {"AB\xC0\xAF\r\n", true, "line 1, column 3 (byte 2): malformed UTF-8 (C0 AF)"},
      {"\xE3\x81\x82\xE0\x80\xAF", true, "line 1, column 2 (byte 3): malformed UTF-8 (E0 80 AF)"},
      {"A\n\xED\xA0\x80", true, "line 2, column 1 (byte 2): malformed UTF-8 (ED A0 80)"},
      {"AB\xE3\x81", true, "line 1, column 3 (byte 2): malformed UTF-8 (E3 81)"},
      {"\xE3\x81\x82\x80", true, "line 1, column 2 (byte 3): malformed UTF-8 (80)"},
      // The code table's refusals, at their place in the UTF-8 file.
      {"\xE3\x81\x82\a", true, "line 1, column 2 (byte 3): a character the code table does not hold (07h)"},
  };
  for (const Case& c : cases) {
    const auto r = put(c.bytes, "BAD", c.utf8 ? std::vector<std::string>{"--utf8"} : std::vector<std::string>{});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "skdisk: " + (dir / "in.txt") + ": " + c.message + "\n");
  }
  EXPECT_EQ(sk({"ls", image}).out, "");
}

// skdisk run on a pseudo terminal with LANG set; its output.
std::string on_terminal(const std::string& program, const std::vector<std::string>& args, const char* lang) {
  int fd = -1;
  const pid_t pid = forkpty(&fd, nullptr, nullptr, nullptr);
  if (pid == 0) {
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", lang, 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::string out;
  if (pid < 0) return out;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  waitpid(pid, nullptr, 0);
  return out;
}

TEST_F(Text, CatShowsUtf8OnAUtf8TerminalAndKeepsTheBytesElsewhere) {
  const char* bin = std::getenv("SUITE_BIN");
  if (bin == nullptr) GTEST_SKIP() << "SUITE_BIN names the programs (set by ctest)";
  const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8_locale == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  freelocale(utf8_locale);
  ASSERT_EQ(put(kDualText, "DUAL").code, 0);
  const std::string skdisk = std::string(bin) + "/skdisk";
  // The terminal turns LF into CR LF.
  const std::string shown_cp932 = "\xEF\xBD\x9E\xEF\xBC\x8D\xEF\xBF\xA0\r\r\nA\r\r\n";
  EXPECT_EQ(on_terminal(skdisk, {"cat", image, "DUAL"}, "C.UTF-8"), shown_cp932);
  EXPECT_EQ(on_terminal(skdisk, {"cat", "--eol", "lf", "--map", "jis", image, "DUAL"}, "C.UTF-8"),
            "\xE3\x80\x9C\xE2\x88\x92\xC2\xA2\r\nA\r\n");
  EXPECT_EQ(on_terminal(skdisk, {"cat", image, "DUAL"}, "C"), "\x81\x60\x81\x7C\x81\x91\r\r\nA\r\r\n");
  // A pipe gets the bytes, whatever the locale; --utf8 asks for UTF-8.
  const std::string command = "LANG=C.UTF-8 '" + skdisk + "' cat '" + image + "' DUAL > '" + (dir / "piped") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file(dir / "piped"), kDualText);
}

}  // namespace
