// Files, directories, attributes, times, find first/next, the volume label
// and critical errors of the DOS drives.
#include <sys/resource.h>
#include <sys/xattr.h>

#include <csignal>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "pc98/dos/dos_identity.h"
#include "pc98/dos/hostfs.h"
#include "tests/pc98/dos_fixture.h"

namespace {

using namespace pc98;

// Runs DOS calls against host directories, then checks both the returned code and what stands on
// the host, mostly with read_host or stat. The drives come from DosDrives, which maps them and
// boots a machine before each test. write_file goes through create, write and close in DOS;
// find_all gathers a whole search and sorts it, so results don't hang on the host's directory
// order. CriticalTest adds a handler that logs into the running test's object and answers through
// log.answer, which must be set before a call that can raise a critical error.
std::vector<std::string> find_all(const char* pattern, uint8_t attributes) {
  std::vector<std::string> out;
  FindData f;
  // Any non-zero code ends the loop, so a search that fails at once and one with no match both
  // give an empty list. Tests that care which it was call dos_find_first themselves.
  for (int r = dos_find_first(pattern, attributes, &f); r == 0; r = dos_find_next(&f)) out.emplace_back(f.name.data());
  std::sort(out.begin(), out.end());
  return out;
}

// Returns the code of create when that fails, otherwise the code of close. What reached the file
// is for the caller to check with read_host.
int write_file(const char* path, const std::string& data) {
  int h = 0;
  if (int r = dos_create(path, 0, &h)) return r;
  size_t done = 0;
  dos_write(h, data.data(), data.size(), &done);
  return dos_close(h);
}

using FilesTest = DosDrives;
using V = std::vector<std::string>;

// A drive's directory resolved once is resolved again when its path comes
// to name another directory: a link given a new target, or the directory
// moved away and another made in its place.
TEST_F(FilesTest, ADriveFollowsItsDirectoryWhenItIsReplaced) {
  namespace fs = std::filesystem;
  // The drive map keeps naming base/a throughout; only what stands at that path changes.
  fs::rename(base / "a", base / "first");
  fs::create_directory_symlink(base / "first", base / "a");
  ASSERT_EQ(write_file("A:\\ONE.TXT", "1"), 0);
  EXPECT_EQ(read_host("first/ONE.TXT"), "1");

  fs::create_directories(base / "second");
  // Removes the link alone; "first" and its ONE.TXT stay, so a listing with only TWO.TXT proves
  // the drive left the old target.
  fs::remove(base / "a");
  fs::create_directory_symlink(base / "second", base / "a");
  ASSERT_EQ(write_file("A:\\TWO.TXT", "2"), 0);
  EXPECT_EQ(read_host("second/TWO.TXT"), "2");
  EXPECT_EQ(find_all("A:\\*.*", 0), V{"TWO.TXT"});

  fs::remove(base / "a");
  fs::rename(base / "second", base / "a");
  // A drive still holding the earlier resolved path "second" would now list ONE.TXT instead of
  // TWO.TXT.
  fs::rename(base / "first", base / "second");  // the old name, another directory
  EXPECT_EQ(find_all("A:\\*.*", 0), V{"TWO.TXT"});
}

TEST_F(FilesTest, CreateWriteReadSeekClose) {
  ASSERT_EQ(write_file("A:\\DATA.BIN", "hello world"), 0);
  EXPECT_EQ(read_host("a/DATA.BIN"), "hello world");
  int h = 0;
  ASSERT_EQ(dos_open("A:\\DATA.BIN", kOpenReadWrite, &h), 0);
  int64_t pos = 0;
  // Offset 6 is just past "hello ", and "DOS!!" is as long as "world", so the size stays 11. The
  // seek to the end below measures it.
  ASSERT_EQ(dos_seek(h, 6, kSeekSet, &pos), 0);
  size_t done = 0;
  ASSERT_EQ(dos_write(h, "DOS!!", 5, &done), 0);
  EXPECT_EQ(done, 5u);
  ASSERT_EQ(dos_seek(h, 0, kSeekEnd, &pos), 0);
  EXPECT_EQ(pos, 11);
  ASSERT_EQ(dos_close(h), 0);
  EXPECT_EQ(read_host("a/DATA.BIN"), "hello DOS!!");
  EXPECT_EQ(dos_close(h), dos_err::kInvalidHandle);
  EXPECT_EQ(dos_open("A:\\NONE.BIN", kOpenRead, &h), dos_err::kFileNotFound);
  // A missing file and a missing directory on the way to it have different codes. D: is beyond the
  // three mapped drives and fails before any path matters.
  EXPECT_EQ(dos_open("A:\\NODIR\\X.BIN", kOpenRead, &h), dos_err::kPathNotFound);
  EXPECT_EQ(dos_open("D:\\X.BIN", kOpenRead, &h), dos_err::kInvalidDrive);
  EXPECT_EQ(dos_create_new("A:\\DATA.BIN", 0, &h), dos_err::kFileExists);
}

TEST_F(FilesTest, AWholeFileIsNamedAtCloseAndNotAtAllWhenCutShort) {
  ASSERT_EQ(write_file("A:\\KEEP.BIN", "old"), 0);
  int h = 0;
  size_t done = 0;
  ASSERT_EQ(dos_create_whole("A:\\KEEP.BIN", 0, &h), 0);
  ASSERT_EQ(dos_write(h, "new bytes", 9, &done), 0);
  EXPECT_EQ(read_host("a/KEEP.BIN"), "old");  // until closed
  ASSERT_EQ(dos_close(h), 0);
  EXPECT_EQ(read_host("a/KEEP.BIN"), "new bytes");
  // 0x27 takes in hidden and system files too, so a leftover carrying those attributes would show
  // up here.
  EXPECT_EQ(find_all("A:\\*.*", 0x27), (V{"KEEP.BIN"}));

  // A full disk (here the size limit) cuts a write short: close fails and
  // the old file stays, with nothing beside it.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Only the soft limit drops to 4 bytes. The hard limit stays, so the old value can be put back
  // without privilege. With SIGXFSZ ignored, a write beyond the limit comes back short or fails
  // instead of ending the process.
  const rlimit small{4, saved.rlim_max};
  ASSERT_EQ(dos_create_whole("A:\\KEEP.BIN", 0, &h), 0);
  ::setrlimit(RLIMIT_FSIZE, &small);
  dos_write(h, "longer than four", 16, &done);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, SIG_DFL);
  EXPECT_LT(done, 16u);
  // The limit is already restored here, so close fails because of the earlier short write and not
  // by running into the limit itself.
  EXPECT_NE(dos_close(h), 0);
  EXPECT_EQ(read_host("a/KEEP.BIN"), "new bytes");
  EXPECT_EQ(find_all("A:\\*.*", 0x27), (V{"KEEP.BIN"}));
}

TEST_F(FilesTest, AttributesRoundTrip) {
  ASSERT_EQ(write_file("A:\\F.TXT", "x"), 0);
  uint8_t a = 0;
  ASSERT_EQ(dos_get_attributes("A:\\F.TXT", &a), 0);
  EXPECT_EQ(a, dos_attr::kArchive);  // a written file
  // The order matters: 0x27 comes last and includes the read-only bit, which the refused open,
  // create and delete below depend on.
  for (uint8_t want : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x02}, uint8_t{0x04}, uint8_t{0x20}, uint8_t{0x27}}) {
    ASSERT_EQ(dos_set_attributes("A:\\F.TXT", want), 0) << int(want);
    ASSERT_EQ(dos_get_attributes("A:\\F.TXT", &a), 0);
    EXPECT_EQ(a, want);
    struct stat st {};
    stat(host("a/F.TXT").c_str(), &st);
    // 0222 covers the write bits of owner, group and others. For 0x01 and 0x27 none may be left;
    // for 0x20 at least one must be.
    EXPECT_EQ((st.st_mode & 0222) == 0, (want & 1) != 0) << "read-only is no write permission";
  }
  // Read-only: no writing, no deleting (also for root, who could).
  int h = 0;
  EXPECT_EQ(dos_open("A:\\F.TXT", kOpenWrite, &h), dos_err::kAccessDenied);
  EXPECT_EQ(dos_create("A:\\F.TXT", 0, &h), dos_err::kAccessDenied);
  EXPECT_EQ(dos_delete("A:\\F.TXT"), dos_err::kAccessDenied);
  // Clearing the read-only bit is enough to make the same delete succeed.
  ASSERT_EQ(dos_set_attributes("A:\\F.TXT", 0), 0);
  EXPECT_EQ(dos_delete("A:\\F.TXT"), 0);
  // A file created read-only can still be written through its handle.
  ASSERT_EQ(dos_create("A:\\RO.TXT", dos_attr::kReadOnly, &h), 0);
  size_t done = 0;
  EXPECT_EQ(dos_write(h, "abc", 3, &done), 0);
  EXPECT_EQ(dos_close(h), 0);
  ASSERT_EQ(dos_get_attributes("A:\\RO.TXT", &a), 0);
  // The archive bit is added to the attributes asked for at creation, as for any written file in
  // these tests.
  EXPECT_EQ(a, dos_attr::kReadOnly | dos_attr::kArchive);
}

// These entries are made on the host with no attributes stored, so DOS has to derive them from the
// kind of entry and its name.
TEST_F(FilesTest, HostFilesWithoutDosAttributes) {
  write_host("a/plain.txt", "x");
  write_host("a/.dotfile", "x");
  std::filesystem::create_directories(base / "a/sub");
  uint8_t a = 0;
  ASSERT_EQ(dos_get_attributes("A:\\PLAIN.TXT", &a), 0);
  EXPECT_EQ(a, dos_attr::kArchive);
  // The leading dot can't be part of a DOS name, so the file gets a generated short name even
  // though "dotfile" has only seven letters. The dot also makes it hidden.
  ASSERT_EQ(dos_get_attributes("A:\\DOTFIL~1", &a), 0);
  EXPECT_EQ(a, dos_attr::kArchive | dos_attr::kHidden);
  ASSERT_EQ(dos_get_attributes("A:\\SUB", &a), 0);
  EXPECT_EQ(a, dos_attr::kDirectory);
}

// A directory reports the attributes stored for it, archive bit included,
// through every way of reading them.
TEST_F(FilesTest, DirectoryReportsItsStoredAttributes) {
  std::filesystem::create_directories(base / "a/ARC");
  // The value is hexadecimal text, not a raw byte: 0x10 for a directory plus 0x20 for archive.
  const std::string stored = "0x30";
  if (setxattr(host("a/ARC").c_str(), "user.DOSATTRIB", stored.data(), stored.size(), 0) != 0) {
    GTEST_SKIP() << "no extended attributes here";
  }
  const uint8_t want = dos_attr::kDirectory | dos_attr::kArchive;
  uint8_t a = 0;
  ASSERT_EQ(dos_get_attributes("A:\\ARC", &a), 0);
  EXPECT_EQ(a, want);
  FindData f;
  // Without the directory bit in the search attributes, the entry would not be found even by its
  // exact name.
  ASSERT_EQ(dos_find_first("A:\\ARC", dos_attr::kDirectory | 0x27, &f), 0);
  EXPECT_EQ(f.attribute, want);
  // ARC is the only directory made on the drive, so the walk's attribute must be its own.
  uint8_t walked = 0;
  dos_walk_directories("A:\\", [&](const std::string&, const std::string&, uint8_t attribute, bool) {
    walked = attribute;
    return false;
  });
  EXPECT_EQ(walked, want);
  // Set through DOS, the bit is kept too.
  ASSERT_EQ(dos_set_attributes("A:\\ARC", dos_attr::kArchive | dos_attr::kHidden), 0);
  ASSERT_EQ(dos_get_attributes("A:\\ARC", &a), 0);
  // The call passed only 0x20 and 0x02. The directory bit comes from the entry itself, giving
  // 0x32.
  EXPECT_EQ(a, want | dos_attr::kHidden);
}

TEST_F(FilesTest, TimesAtTwoSecondGrain) {
  ASSERT_EQ(write_file("A:\\T.TXT", "x"), 0);
  int h = 0;
  ASSERT_EQ(dos_open("A:\\T.TXT", kOpenRead, &h), 0);
  // DOS keeps seconds halved in five bits: 31 / 2 gives 15, which reads back as 30.
  DosDateTime set = dos_pack_time(1994, 7, 15, 13, 45, 31);  // 31 s is kept as 30
  ASSERT_EQ(dos_set_file_time(h, set), 0);
  ASSERT_EQ(dos_close(h), 0);
  // Reopening shows that the time was kept with the file and not just with the handle that set it.
  ASSERT_EQ(dos_open("A:\\T.TXT", kOpenRead, &h), 0);
  DosDateTime got;
  ASSERT_EQ(dos_get_file_time(h, &got), 0);
  dos_close(h);
  EXPECT_EQ(got.date, set.date);
  EXPECT_EQ(got.time, set.time);
  EXPECT_EQ(got.time & 0x1F, 15);
  struct stat st {};
  stat(host("a/T.TXT").c_str(), &st);
  struct tm tm {};
  localtime_r(&st.st_mtime, &tm);
  // The host's time is compared as local time, and tm_year counts from 1900, so 1994 is 94.
  EXPECT_EQ(tm.tm_year, 94);
  EXPECT_EQ(tm.tm_hour, 13);
  EXPECT_EQ(tm.tm_sec, 30);
  // Outside DOS's calendar the date is clamped, never wrapped.
  EXPECT_EQ(dos_pack_time(1975, 1, 1, 0, 0, 0).date, (0 << 9) | (1 << 5) | 1);
  // The year field has seven bits counted from 1980, so its top value 127 means 2107. Wrapped,
  // 2200 would give 220 - 128 = 92, the year 2072.
  EXPECT_EQ(dos_pack_time(2200, 1, 1, 0, 0, 0).date >> 9, 127);
}

TEST_F(FilesTest, FindFirstNextWildcardsAndAttributes) {
  for (const char* n : {"A.TXT", "B.TXT", "AB.TXT", "C.DOC", "NOEXT"}) write_host(std::string("a/") + n, "x");
  std::filesystem::create_directories(base / "a/SUB");
  // Lies one level down, so it must not appear in any search of the root.
  write_host("a/SUB/IN.TXT", "x");
  ASSERT_EQ(write_file("A:\\H.TXT", "x"), 0);
  ASSERT_EQ(dos_set_attributes("A:\\H.TXT", dos_attr::kHidden), 0);
  ASSERT_EQ(write_file("A:\\S.SYS", "x"), 0);
  ASSERT_EQ(dos_set_attributes("A:\\S.SYS", dos_attr::kSystem), 0);
  // Drive numbers here start at 1 for A:, unlike dos_set_default_drive, where A: is 0.
  ASSERT_EQ(dos_set_volume_label(1, "MYDISK"), 0);
  // The attributes widen a search: 0x02 adds hidden files, 0x04 system files and 0x10 directories,
  // while plain files come with each of these. The archive bit shuts nothing out, since files with
  // it appear under 0x00. The label bit 0x08 alone is different and gives the label and no files.
  struct Case {
    const char* pattern;
    uint8_t attributes;
    V names;
  } cases[] = {
      {"A:\\*.*", 0x00, {"A.TXT", "AB.TXT", "B.TXT", "C.DOC", "NOEXT"}},
      {"A:\\*.*", 0x27, {"A.TXT", "AB.TXT", "B.TXT", "C.DOC", "H.TXT", "NOEXT", "S.SYS"}},
      {"A:\\*.*", 0x10, {"A.TXT", "AB.TXT", "B.TXT", "C.DOC", "NOEXT", "SUB"}},
      {"A:\\*.TXT", 0x02, {"A.TXT", "AB.TXT", "B.TXT", "H.TXT"}},
      {"A:\\?.TXT", 0x00, {"A.TXT", "B.TXT"}},
      {"A:\\A*.*", 0x00, {"A.TXT", "AB.TXT"}},
      {"A:\\*", 0x00, {"NOEXT"}},  // "*" has an empty extension
      {"A:\\noext", 0x00, {"NOEXT"}},
      {"A:\\*.D?C", 0x00, {"C.DOC"}},
      {"A:\\SUB\\*.*", 0x10, {".", "..", "IN.TXT"}},
      {"A:\\*.*", 0x08, {"MYDISK"}},  // the label only
      {"A:\\SUB\\*.*", 0x08, {}},
      {"A:\\*.XYZ", 0x00, {}},
  };
  for (auto& c : cases) EXPECT_EQ(find_all(c.pattern, c.attributes), c.names) << c.pattern << " " << int(c.attributes);
  FindData f;
  // A missing directory and a directory without a match are told apart by the code.
  EXPECT_EQ(dos_find_first("A:\\NODIR\\*.*", 0, &f), dos_err::kPathNotFound);
  EXPECT_EQ(dos_find_first("A:\\*.XYZ", 0, &f), dos_err::kNoMoreFiles);
  ASSERT_EQ(dos_find_first("A:\\C.DOC", 0, &f), 0);
  EXPECT_EQ(f.size, 1u);
  EXPECT_EQ(f.attribute, dos_attr::kArchive);
  EXPECT_EQ(dos_find_next(&f), dos_err::kNoMoreFiles);
}

TEST_F(FilesTest, VolumeLabelKeptWithTheRootAndNeverListed) {
  // Eleven characters of label and the terminating zero.
  char label[12];
  ASSERT_EQ(dos_get_volume_label(1, label), 0);
  EXPECT_STREQ(label, "");
  // The FCB calls of the directory tree: create, then delete.
  Fcb fcb{};
  // An extended FCB: 0xFF marks it, the attribute is at 6, the drive at 7 with 1 for A:, and the
  // name at 8 as eleven characters padded with blanks.
  fcb[0] = 0xFF;
  fcb[6] = dos_attr::kVolume;
  fcb[7] = 1;
  std::memcpy(&fcb[8], "VOLUME2026 ", 11);
  EXPECT_EQ(dos_fcb_create(fcb), 0x00);
  EXPECT_EQ(dos_fcb_close(fcb), 0x00);
  ASSERT_EQ(dos_get_volume_label(1, label), 0);
  EXPECT_STREQ(label, "VOLUME2026");
  // A search returns the label as a file name, split after eight characters: "VOLUME20" and "26".
  // dos_get_volume_label gives it unsplit, without the trailing blank.
  EXPECT_EQ(find_all("A:\\*.*", 0x08), V{"VOLUME20.26"});
  // 0x37 sets every attribute bit but the volume one, and the label still stays out.
  EXPECT_EQ(find_all("A:\\*.*", 0x37), V{});
  EXPECT_EQ(dos_fcb_create(fcb), 0xFF);  // one label per drive
  EXPECT_EQ(dos_fcb_delete(fcb), 0x00);
  ASSERT_EQ(dos_get_volume_label(1, label), 0);
  EXPECT_STREQ(label, "");
  EXPECT_EQ(dos_fcb_delete(fcb), 0xFF);
}

TEST_F(FilesTest, RenameNeverReplacesAnExistingFile) {
  ASSERT_EQ(write_file("A:\\OLD.TXT", "old"), 0);
  ASSERT_EQ(write_file("A:\\OTHER.TXT", "other"), 0);
  EXPECT_EQ(dos_rename("A:\\OLD.TXT", "A:\\OTHER.TXT"), dos_err::kAccessDenied);
  EXPECT_EQ(read_host("a/OTHER.TXT"), "other");
  // The same existing file in lower case: DOS names ignore case, so this must not slip past as a
  // free name on the host.
  EXPECT_EQ(dos_rename("A:\\OLD.TXT", "A:\\other.txt"), dos_err::kAccessDenied);
  // Moving a file to another directory of the drive; not across drives.
  ASSERT_EQ(dos_mkdir("A:\\SUB"), 0);
  EXPECT_EQ(dos_rename("A:\\OLD.TXT", "A:\\SUB\\NEW.TXT"), 0);
  EXPECT_EQ(read_host("a/SUB/NEW.TXT"), "old");
  // Both drives lie under the same host directory, so the refusal goes by DOS drive and not by
  // host file system.
  EXPECT_EQ(dos_rename("A:\\SUB\\NEW.TXT", "B:\\NEW.TXT"), dos_err::kNotSameDevice);
  EXPECT_EQ(dos_rename("A:\\NONE.TXT", "A:\\X.TXT"), dos_err::kFileNotFound);
  // Directories are renamed in place; the FCB rename of the tree too.
  EXPECT_EQ(dos_rename("A:\\SUB", "A:\\SUB2"), 0);
  ASSERT_EQ(dos_mkdir("A:\\SUB3"), 0);
  EXPECT_EQ(dos_rename("A:\\SUB2", "A:\\SUB3"), dos_err::kAccessDenied);
  // A directory can't move under another parent, although a file just did.
  EXPECT_EQ(dos_rename("A:\\SUB2", "A:\\SUB3\\IN"), dos_err::kAccessDenied);
  // An FCB holds a drive and a name but no path, so the rename works in the current directory,
  // which has to be the root here.
  ASSERT_EQ(dos_chdir("A:\\"), 0);
  Fcb fcb{};
  fcb[0] = 0xFF;
  fcb[6] = dos_attr::kDirectory;
  fcb[7] = 1;
  std::memcpy(&fcb[8], "SUB2       ", 11);
  // The new name goes at 24, sixteen bytes after the old one at 8.
  std::memcpy(&fcb[24], "RENAMED    ", 11);
  EXPECT_EQ(dos_fcb_rename(fcb), 0x00);
  EXPECT_TRUE(host_exists("a/RENAMED/NEW.TXT"));
  std::memcpy(&fcb[8], "RENAMED    ", 11);
  std::memcpy(&fcb[24], "SUB3       ", 11);
  EXPECT_EQ(dos_fcb_rename(fcb), 0xFF);  // the name is taken
}

TEST_F(FilesTest, DirectoriesAndTheCurrentDirectory) {
  ASSERT_EQ(dos_mkdir("A:\\ONE"), 0);
  EXPECT_EQ(dos_mkdir("A:\\ONE"), dos_err::kAccessDenied);
  ASSERT_EQ(dos_mkdir("A:\\ONE\\TWO"), 0);
  EXPECT_EQ(dos_mkdir("A:\\NONE\\TWO"), dos_err::kPathNotFound);
  ASSERT_EQ(dos_chdir("A:\\ONE\\TWO"), 0);
  char cd[80];
  ASSERT_EQ(dos_get_current_dir(1, cd, sizeof cd), 0);
  // The current directory is given without drive letter or leading backslash.
  EXPECT_STREQ(cd, "ONE\\TWO");
  ASSERT_EQ(write_file("REL.TXT", "r"), 0);  // relative to the current directory
  EXPECT_EQ(read_host("a/ONE/TWO/REL.TXT"), "r");
  ASSERT_EQ(write_file("..\\UP.TXT", "u"), 0);
  EXPECT_EQ(read_host("a/ONE/UP.TXT"), "u");
  char full[81];
  // From A:\ONE\TWO, ".." leads to ONE, "." changes nothing, and the name is put in upper case.
  ASSERT_EQ(dos_full_path("..\\.\\up.txt", full, sizeof full), 0);
  EXPECT_STREQ(full, "A:\\ONE\\UP.TXT");
  // TWO also holds REL.TXT, but being the current directory is reported first. Its parent ONE is
  // refused for the same reason, as the current directory lies below it.
  EXPECT_EQ(dos_rmdir("A:\\ONE\\TWO"), dos_err::kCurrentDirectory);
  EXPECT_EQ(dos_rmdir("A:\\ONE"), dos_err::kCurrentDirectory);
  ASSERT_EQ(dos_chdir("\\"), 0);
  EXPECT_EQ(dos_rmdir("A:\\ONE\\TWO"), dos_err::kAccessDenied);  // not empty
  ASSERT_EQ(dos_delete("A:\\ONE\\TWO\\REL.TXT"), 0);
  EXPECT_EQ(dos_rmdir("A:\\ONE\\TWO"), 0);
  EXPECT_EQ(dos_rmdir("A:\\"), dos_err::kCurrentDirectory);
  // The current directory of another drive, and the default drive.
  ASSERT_EQ(dos_mkdir("B:\\BDIR"), 0);
  ASSERT_EQ(dos_chdir("B:\\BDIR"), 0);
  // Changing the directory of B: leaves A: as the default drive.
  EXPECT_EQ(dos_get_default_drive(), 0);
  // Drives count from 0 here, and the result is the number of drives, not an error code.
  EXPECT_EQ(dos_set_default_drive(1), 3);
  // Without a drive or directory the name goes to the current directory of the new default drive,
  // B:\BDIR.
  ASSERT_EQ(write_file("B.TXT", "b"), 0);
  EXPECT_EQ(read_host("b/BDIR/B.TXT"), "b");
  EXPECT_EQ(dos_drive_count(), 3);
  EXPECT_EQ(dos_drive_unit(0), 0x80);
  EXPECT_EQ(dos_drive_unit(2), 0x90);
  DiskFree free;
  ASSERT_EQ(dos_disk_free(1, &free), 0);
  EXPECT_GT(free.available_bytes(), 0u);
}

TEST_F(FilesTest, NoPathLeavesTheDrivesDirectory) {
  write_host("secret.txt", "outside");
  write_host("a/inside.txt", "inside");
  std::filesystem::create_directories(base / "a/SUB");
  std::filesystem::create_symlink(base / "secret.txt", base / "a/OUT.TXT");
  // Leads to the directory that holds the drive, so secret.txt would be reachable through it if
  // the link were followed.
  std::filesystem::create_symlink(base, base / "a/OUTDIR");
  std::filesystem::create_symlink(base / "a/inside.txt", base / "a/LINK.TXT");
  std::filesystem::create_symlink(base / "a/SUB", base / "a/SUBLINK");
  int h = 0;
  char full[81];
  // ".." stops at the root.
  EXPECT_EQ(dos_open("A:\\..\\secret.txt", kOpenRead, &h), dos_err::kPathNotFound);
  // The first ".." returns from SUB to the root; the second would go above it and fails the path.
  EXPECT_EQ(dos_open("A:\\SUB\\..\\..\\secret.txt", kOpenRead, &h), dos_err::kPathNotFound);
  EXPECT_EQ(dos_full_path("A:\\SUB\\..\\..", full, sizeof full), dos_err::kPathNotFound);
  ASSERT_EQ(dos_chdir("A:\\SUB"), 0);
  EXPECT_EQ(dos_chdir("..\\.."), dos_err::kPathNotFound);
  EXPECT_EQ(dos_create("..\\..\\X.TXT", 0, &h), dos_err::kPathNotFound);
  ASSERT_EQ(dos_chdir("A:\\"), 0);
  // Links out of the drive are invisible and cannot be written through.
  EXPECT_EQ(find_all("A:\\*.*", 0x37), (V{"INSIDE.TXT", "LINK.TXT", "SUB", "SUBLINK"}));
  EXPECT_EQ(dos_open("A:\\OUT.TXT", kOpenRead, &h), dos_err::kFileNotFound);
  // The link can't be seen, yet its name is taken on the host, so creating over it is refused
  // instead of writing to its target.
  EXPECT_EQ(dos_create("A:\\OUT.TXT", 0, &h), dos_err::kAccessDenied);
  EXPECT_EQ(dos_mkdir("A:\\OUTDIR"), dos_err::kAccessDenied);
  EXPECT_EQ(dos_open("A:\\OUTDIR\\SECRET.TXT", kOpenRead, &h), dos_err::kPathNotFound);
  EXPECT_EQ(read_host("secret.txt"), "outside");
  // Links that stay on the drive are followed.
  ASSERT_EQ(dos_open("A:\\LINK.TXT", kOpenRead, &h), 0);
  dos_close(h);
  ASSERT_EQ(write_file("A:\\SUBLINK\\VIA.TXT", "v"), 0);
  EXPECT_EQ(read_host("a/SUB/VIA.TXT"), "v");
  std::string hp;
  EXPECT_NE(dos_host_path("A:\\..\\..\\etc\\passwd", true, &hp), 0);
}

TEST_F(FilesTest, LinksBackUpTheTreeAreNotFollowed) {
  // Links to the root, to the link's own directory and across two
  // directories that point at each other: a walk would never end.
  std::filesystem::create_directories(base / "a/X/Y");
  std::filesystem::create_directories(base / "a/P");
  std::filesystem::create_symlink(base / "a", base / "a/X/TOROOT");
  std::filesystem::create_symlink(base / "a/X", base / "a/X/SELF");
  std::filesystem::create_symlink(base / "a/P", base / "a/X/Y/TOP");
  std::filesystem::create_symlink(base / "a/X", base / "a/P/TOX");
  std::filesystem::create_symlink(base / "a/X/Y", base / "a/P/TOY");
  // TOROOT and SELF lead to directories already on the path, the root and X, so they are left out.
  EXPECT_EQ(find_all("A:\\X\\*.*", 0x10), (V{".", "..", "Y"}));
  EXPECT_EQ(find_all("A:\\X\\Y\\*.*", 0x10), (V{".", "..", "TOP"}));
  EXPECT_EQ(find_all("A:\\X\\Y\\TOP\\*.*", 0x10), (V{".", ".."}));        // TOX, TOY lead back
  EXPECT_EQ(find_all("A:\\P\\*.*", 0x10), (V{".", "..", "TOX", "TOY"}));  // from P they lead on
  // The path already runs through P, X and Y, so TOP, which leads to P, disappears here though it
  // is listed under X\Y.
  EXPECT_EQ(find_all("A:\\P\\TOX\\Y\\*.*", 0x10), (V{".", ".."}));
  // Not even "." and ".." come back: the search itself fails, as SELF doesn't resolve.
  EXPECT_EQ(find_all("A:\\X\\SELF\\*.*", 0x10), V{});  // not reachable by name either
}

// --- Critical errors ---

struct HandlerLog {
  // The error code and the low byte of AX, which is the drive with A: as 0.
  std::vector<std::pair<int, int>> calls;
  // Its result goes back to DOS: in these tests 1 repeats the operation and 0 makes the call fail.
  std::function<int()> answer;
};
// The handler is a plain function and can't carry the test object, so it reaches the log through
// this pointer. The log belongs to the fixture and must outlive the handler's use; the base
// TearDown takes the handler out before the fixture is destroyed.
HandlerLog* g_log = nullptr;
int logging_handler(int code, uint16_t ax) {
  // Logged before the answer is asked for, so log.calls.size() inside an answer already counts the
  // current call.
  g_log->calls.emplace_back(code, ax & 0xFF);
  return g_log->answer();
}

class CriticalTest : public DosDrives {
 protected:
  void SetUp() override {
    // Must come first, since the base SetUp clears the handler.
    DosDrives::SetUp();
    g_log = &log;
    set_critical_error_handler(logging_handler);
  }
  HandlerLog log;
};

TEST_F(CriticalTest, MissingDirectoryIsNotReadyAndRetryReallyRetries) {
  std::filesystem::remove_all(base / "b");
  log.answer = [&] {
    // The first call leaves the directory missing, so the retry fails and calls again. The second
    // call makes it, and the next try succeeds: two calls logged in all.
    if (log.calls.size() == 2) std::filesystem::create_directories(base / "b");  // the user mended it
    return 1;
  };
  ASSERT_EQ(write_file("B:\\X.TXT", "x"), 0);
  EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{crit::kNotReady, 1}, {crit::kNotReady, 1}}));
  EXPECT_EQ(read_host("b/X.TXT"), "x");
  EXPECT_FALSE(dos_drive_ready(2));
  EXPECT_TRUE(dos_drive_ready(1));
}

TEST_F(CriticalTest, GivingUpFailsTheCall) {
  std::filesystem::remove_all(base / "b");
  log.answer = [] { return 0; };
  FindData f;
  EXPECT_EQ(dos_find_first("B:\\*.*", 0, &f), dos_err::kNotReady);
  // A single call shows that giving up is not followed by another try.
  EXPECT_EQ(log.calls.size(), 1u);
  // DOS calls on a floppy drive of SK floppies find no DOS disk.
  EXPECT_EQ(dos_find_first("C:\\*.*", 0, &f), dos_err::kNotReady);
  EXPECT_EQ(log.calls.back(), (std::pair<int, int>{crit::kNotReady, 2}));
}

TEST_F(CriticalTest, ReadOnlyDirectoryIsWriteProtected) {
  write_host("a/KEEP.TXT", "keep");
  // Takes away write permission for all, after KEEP.TXT has been put in place.
  chmod(a().c_str(), 0555);
  log.answer = [] { return 0; };
  int h = 0;
  EXPECT_EQ(dos_create("A:\\NEW.TXT", 0, &h), dos_err::kWriteProtected);
  EXPECT_EQ(dos_delete("A:\\KEEP.TXT"), dos_err::kWriteProtected);
  EXPECT_EQ(dos_mkdir("A:\\D"), dos_err::kWriteProtected);
  EXPECT_EQ(dos_set_volume_label(1, "X"), dos_err::kWriteProtected);
  EXPECT_EQ(dos_open("A:\\KEEP.TXT", kOpenWrite, &h), dos_err::kWriteProtected);
  EXPECT_EQ(dos_rename("A:\\KEEP.TXT", "A:\\GONE.TXT"), dos_err::kWriteProtected);
  // One call for each of the six refused operations; the read below must not add a seventh.
  EXPECT_EQ(log.calls.size(), 6u);
  EXPECT_EQ(log.calls[0], (std::pair<int, int>{crit::kWriteProtected, 0}));
  // Reading goes on as before.
  EXPECT_EQ(dos_open("A:\\KEEP.TXT", kOpenRead, &h), 0);
  dos_close(h);
  EXPECT_EQ(log.calls.size(), 6u);
  EXPECT_EQ(read_host("a/KEEP.TXT"), "keep");
}

// The first map goes from A to C without a B, and the second has an entry without "=". In both,
// the message must quote the entry at fault and not the whole map.
TEST(DriveMapTest, MalformedMapNamesTheBadEntry) {
  std::string error;
  EXPECT_FALSE(pc98::parse_drive_map("A=/x C=/y", &error));
  EXPECT_NE(error.find("\"C=/y\""), std::string::npos) << error;
  EXPECT_FALSE(pc98::parse_drive_map("A=/x Bogus", &error));
  EXPECT_NE(error.find("\"Bogus\""), std::string::npos) << error;
}

}  // namespace
