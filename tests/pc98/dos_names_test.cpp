// Host names as DOS sees them, and DOS names back to the host.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <map>

#include "pc98/dos/hostfs.h"
#include "tests/pc98/dos_fixture.h"

namespace {

std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }

std::map<std::string, std::string> dos_names(const std::string& dir) {
  std::vector<pc98::HostName> names;
  EXPECT_EQ(pc98::dos_list_host_directory(dir, &names), 0);
  std::map<std::string, std::string> out;
  for (auto& n : names) out[n.host] = n.dos;
  return out;
}

using NamesTest = DosDrives;

TEST_F(NamesTest, HostNamesGetDosNamesOrStableAliases) {
  struct Case {
    std::string host, dos;
  } cases[] = {
      {"readme.txt", "README~1.TXT"},  // loses the clash to README.TXT
      {"README.TXT", "README.TXT"},
      {"Makefile", "MAKEFILE"},
      {"LongFileName.htm", "LONGFI~1.HTM"},
      {"LongFileName.html", "LONGFI~2.HTM"},
      {"a b.txt", "AB~1.TXT"},
      {"x+y.c", "X_Y~1.C"},
      {".bashrc", "BASHRC~1"},
      {"archive.tar.gz", "ARCHIV~1.GZ"},
      {"two.dots.", "TWODOT~1"},
      {u8s(u8"日本語.txt"), "日本語.TXT"},
      {u8s(u8"日本語のファイル.txt"), "日本語~1.TXT"},
      {u8s(u8"\U0001F600.txt"), "_~1.TXT"},
      {u8s(u8"ｶﾅ.doc"), "ｶﾅ.DOC"},
      {"\xff\xfe.txt", "__~1.TXT"},  // not UTF-8 at all
      {"\xe3x.txt", "_X~1.TXT"},     // a broken sequence takes only its own byte
  };
  for (auto& c : cases) write_host("a/" + c.host, "x");
  auto names = dos_names(a());
  for (auto& c : cases) EXPECT_EQ(names[c.host], c.dos) << c.host;
  // Nothing changed in the directory: the same aliases again.
  EXPECT_EQ(dos_names(a()), names);
}

TEST_F(NamesTest, DosNamesFindHostFilesCaseInsensitivelyAndThroughAliases) {
  write_host("a/Dir/LongFileName.html", "long");
  write_host("a/Dir/notes.txt", "notes");
  write_host(u8s(u8"a/Dir/日本語.txt"), "kanji");
  struct Case {
    const char* dos;
    const char8_t* host;
  } cases[] = {
      {"A:\\DIR\\LONGFI~1.HTM", u8"a/Dir/LongFileName.html"},
      {"a:\\dir\\longfi~1.htm", u8"a/Dir/LongFileName.html"},
      {"A:\\Dir\\Notes.Txt", u8"a/Dir/notes.txt"},
      {"A:\\DIR\\日本語.TXT", u8"a/Dir/日本語.txt"},
  };
  for (auto& c : cases) {
    std::string host;
    ASSERT_EQ(pc98::dos_host_path(c.dos, false, &host), 0) << c.dos;
    EXPECT_EQ(std::filesystem::path(host), base / u8s(c.host)) << c.dos;
  }
}

TEST_F(NamesTest, NewFilesKeepTheNameTheProgramGives) {
  int h = 0;
  ASSERT_EQ(pc98::dos_create("A:\\新規.TXT", 0, &h), 0);
  ASSERT_EQ(pc98::dos_close(h), 0);
  EXPECT_TRUE(host_exists(u8s(u8"a/新規.TXT")));
  ASSERT_EQ(pc98::dos_create("A:\\lower.txt", 0, &h), 0);
  ASSERT_EQ(pc98::dos_close(h), 0);
  EXPECT_TRUE(host_exists("a/LOWER.TXT"));  // DOS names are upper case
  // Longer names are cut to 8.3 as DOS cuts them.
  ASSERT_EQ(pc98::dos_create("A:\\ABCDEFGHIJ.TEXT", 0, &h), 0);
  ASSERT_EQ(pc98::dos_close(h), 0);
  EXPECT_TRUE(host_exists("a/ABCDEFGH.TEX"));
}

TEST_F(NamesTest, NamesWithBytesDosForbidsAreRefused) {
  int h = 0;
  for (const char* bad : {"A:\\A<B.TXT", "A:\\A|B", "A:\\A\"B", "A:\\A.B.C", "A:\\*.TXT", "A:\\.HIDDEN"})
    EXPECT_NE(pc98::dos_create(bad, 0, &h), 0) << bad;
}

TEST_F(NamesTest, ValidNamesAndTruncation) {
  using pc98::hostfs::normalise_83_name;
  using pc98::hostfs::valid_83_name;
  EXPECT_TRUE(valid_83_name("README.TXT"));
  EXPECT_TRUE(valid_83_name("A"));
  EXPECT_FALSE(valid_83_name("readme.txt"));
  EXPECT_FALSE(valid_83_name("TOOLONGNAME"));
  EXPECT_FALSE(valid_83_name("A.TOOL"));
  EXPECT_FALSE(valid_83_name("A."));
  EXPECT_FALSE(valid_83_name(".A"));
  // A two-byte character never straddles the 8-byte limit.
  EXPECT_EQ(normalise_83_name("ABCDEFG漢.TXT", false), std::optional<std::string>("ABCDEFG.TXT"));
  // The trail byte 5Ch of a two-byte character is no separator.
  EXPECT_TRUE(valid_83_name("ソ.TXT"));
  EXPECT_EQ(normalise_83_name("*.*", true), std::optional<std::string>("*.*"));
  EXPECT_EQ(normalise_83_name("*.*", false), std::nullopt);
}

TEST_F(NamesTest, PathsWithATrailByte5CReachTheirFile) {
  write_host(u8s(u8"a/ソフト/表.txt"), "data");
  int h = 0;
  ASSERT_EQ(pc98::dos_open("A:\\ソフト\\表.TXT", pc98::kOpenRead, &h), 0);
  char buf[8];
  size_t got = 0;
  EXPECT_EQ(pc98::dos_read(h, buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "data");
  pc98::dos_close(h);
}

}  // namespace

namespace {

// Names are kept per directory, but a change from outside is seen.
TEST_F(NamesTest, ChangesFromOutsideAreSeen) {
  write_host("a/first.txt", "1");
  // A directory last changed a while ago.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, a().c_str(), old, 0);
  int h = 0;
  ASSERT_EQ(pc98::dos_open("A:\\FIRST.TXT", pc98::kOpenRead, &h), 0);
  pc98::dos_close(h);
  write_host("a/second.txt", "2");
  ASSERT_EQ(pc98::dos_open("A:\\SECOND.TXT", pc98::kOpenRead, &h), 0);
  pc98::dos_close(h);
  std::filesystem::rename(base / "a/second.txt", base / "a/third.txt");
  write_host("a/second.txt", "new");
  ASSERT_EQ(pc98::dos_open("A:\\THIRD.TXT", pc98::kOpenRead, &h), 0);
  pc98::dos_close(h);
}

}  // namespace

namespace {

// A directory unchanged for a moment keeps its listing and the index of its
// DOS names; the index answers for differently-cased names and aliases, and
// is dropped with the listing when the directory changes.
TEST_F(NamesTest, KeptListingsFindNamesAndFollowChanges) {
  write_host("a/lower.txt", "1");
  write_host("a/LongFileName.html", "2");
  write_host("a/Sub/inner.txt", "3");
  const timespec settle{2, 100000000};
  nanosleep(&settle, nullptr);
  auto open = [](const char* path) {
    int h = 0;
    const int r = pc98::dos_open(path, pc98::kOpenRead, &h);
    if (r == 0) pc98::dos_close(h);
    return r;
  };
  for (int round = 0; round < 2; ++round) {  // the listings read, then kept
    EXPECT_EQ(open("A:\\LOWER.TXT"), 0);
    EXPECT_EQ(open("A:\\longfi~1.htm"), 0);
    EXPECT_EQ(open("A:\\SUB\\INNER.TXT"), 0);
    EXPECT_EQ(open("A:\\NONE.TXT"), pc98::dos_err::kFileNotFound);
    EXPECT_EQ(open("A:\\NONE\\INNER.TXT"), pc98::dos_err::kPathNotFound);
    EXPECT_EQ(open("A:\\LOWER.TXT\\INNER.TXT"), pc98::dos_err::kPathNotFound);
  }
  std::filesystem::rename(base / "a/lower.txt", base / "a/other.txt");
  EXPECT_EQ(open("A:\\LOWER.TXT"), pc98::dos_err::kFileNotFound);
  EXPECT_EQ(open("A:\\OTHER.TXT"), 0);
}

}  // namespace
