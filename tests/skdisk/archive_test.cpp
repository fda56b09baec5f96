// skdisk for archives: label dates kept as file times, the manifest of an
// extract, machine-readable output, columns by display width, and a second
// extract over the first.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "skfloppy/volume.h"
#include "tests/skdisk/test_support.h"

namespace {

namespace fs = std::filesystem;
using skdisk_test::Scratch;
using skdisk_test::sk;
using skdisk_test::slurp;
using skdisk_test::spit;

// The local calendar day and time of day of a file's modification time.
struct Stamp {
  int year, month, day, hour, minute;
  bool operator==(const Stamp&) const = default;
};
Stamp mtime_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  std::tm tm{};
  ::localtime_r(&st.st_mtime, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

class Archive : public ::testing::Test {
 protected:
  void SetUp() override {
    image = dir / "vol.d88";
    ASSERT_EQ(sk({"mkfs", "-V", "ARC", image}).code, 0);
    spit(dir / "text.txt", "ABC\r\n");
  }
  void put(const std::string& name, const std::string& date) {
    ASSERT_EQ(sk({"put", image, dir / "text.txt", name}).code, 0);
    if (!date.empty()) {
      ASSERT_EQ(sk({"attrib", image, name, "--date", date}).code, 0);
    }
  }
  Scratch dir;
  std::string image;
};

TEST(LabelDates, TwoDigitYearsAndTheCalendar) {
  struct Case {
    const char* yymmdd;
    int year, month, day;  // year 0: no date
  };
  for (const Case& c : std::vector<Case>{{"991231", 1999, 12, 31},
                                         {"800101", 1980, 1, 1},
                                         {"791231", 2079, 12, 31},
                                         {"000229", 2000, 2, 29},
                                         {"010229", 0, 0, 0},
                                         {"991301", 0, 0, 0},
                                         {"990431", 0, 0, 0},
                                         {"990100", 0, 0, 0},
                                         {"9912 1", 0, 0, 0},
                                         {"99123", 0, 0, 0}}) {
    const auto d = skfloppy::label_date(c.yymmdd);
    ASSERT_EQ(d.has_value(), c.year != 0) << c.yymmdd;
    if (d) {
      EXPECT_EQ((Stamp{d->year, d->month, d->day, 0, 0}), (Stamp{c.year, c.month, c.day, 0, 0})) << c.yymmdd;
    }
  }
}

TEST_F(Archive, LabelDatesBecomeFileTimes) {
  put("OLD-01", "991231");
  put("NEW-01", "050607");
  put("BAD-01", "991301");
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(sk({"get", image, "OLD-01", dir / "one.txt"}).code, 0);
  EXPECT_EQ(mtime_of(dir / "one.txt"), (Stamp{1999, 12, 31, 0, 0}));
  ASSERT_EQ(sk({"get", "-a", image, dir / "all"}).code, 0);
  ASSERT_EQ(sk({"extract", "-o", dir / "ex", image}).code, 0);
  for (const std::string out : {"all", "ex/vol"}) {
    EXPECT_EQ(mtime_of(dir / (out + "/OLD.01")), (Stamp{1999, 12, 31, 0, 0})) << out;
    EXPECT_EQ(mtime_of(dir / (out + "/NEW.01")), (Stamp{2005, 6, 7, 0, 0})) << out;
    // No date on the label: the time of writing.
    struct stat st {};
    ASSERT_EQ(::stat((dir / (out + "/BAD.01")).c_str(), &st), 0);
    EXPECT_GE(st.st_mtime, before) << out;
  }
  const auto r = sk({"ls", "--json", image});
  EXPECT_NE(r.out.find("\"date\": \"991231\", \"iso_date\": \"1999-12-31\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"date\": \"991301\", \"iso_date\": null"), std::string::npos) << r.out;
}

TEST_F(Archive, ListColumnsByDisplayWidth) {
  put("原稿-01", "");
  put("ｱｲｳ-01", "");
  put("ABCD-01", "");
  const auto r = sk({"ls", "-l", image});
  ASSERT_EQ(r.code, 0) << r.err;
  // A full-width character takes two columns, a half-width one one.
  for (const std::string name : {"原稿-01      ", "ｱｲｳ-01       ", "ABCD-01      "})
    EXPECT_NE(r.out.find(name + "00 -S-- "), std::string::npos) << r.out;
}

TEST_F(Archive, ASecondExtractKeepsWhatIsUnchangedAndReplacesTheRest) {
  put("SAME-01", "991231");
  put("EDIT-01", "991231");
  put("LINK-01", "991231");
  ASSERT_EQ(sk({"extract", "-o", dir / "ex", image}).code, 0);
  const std::string out = dir / "ex/vol";
  // A file of the same bytes whose label got another date takes that date.
  ASSERT_EQ(sk({"attrib", image, "SAME-01", "--date", "050607"}).code, 0);
  spit(dir / "other.txt", "XYZ\r\n");
  ASSERT_EQ(sk({"put", "--force", image, dir / "other.txt", "EDIT-01"}).code, 0);
  // A name linked to a file elsewhere is replaced, never changed through
  // the link, even when it holds the same bytes.
  fs::create_hard_link(out + "/LINK.01", dir / "outside");
  ASSERT_EQ(sk({"attrib", image, "LINK-01", "--date", "050607"}).code, 0);
  const auto r = sk({"extract", "-o", dir / "ex", image});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(mtime_of(out + "/SAME.01"), (Stamp{2005, 6, 7, 0, 0}));
  EXPECT_EQ(slurp(out + "/EDIT.01"), slurp(dir / "other.txt") + "\x1A");
  struct stat after {}, link {};
  ASSERT_EQ(::stat((dir / "outside").c_str(), &after), 0);
  ASSERT_EQ(::stat((out + "/LINK.01").c_str(), &link), 0);
  EXPECT_NE(link.st_ino, after.st_ino);
  EXPECT_EQ(after.st_nlink, 1u);
  EXPECT_EQ(mtime_of(dir / "outside"), (Stamp{1999, 12, 31, 0, 0}));
  EXPECT_EQ(mtime_of(out + "/LINK.01"), (Stamp{2005, 6, 7, 0, 0}));
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
}

}  // namespace
