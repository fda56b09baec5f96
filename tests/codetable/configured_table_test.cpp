// Which code table a program uses: the installation directory's, else the
// installed sample of that name.
#include "codetable/configured_table.h"

#include <gtest/gtest.h>

#include <string>

#include "codetable/sample_table.h"
#include "tests/support/fixture.h"

namespace {

std::vector<std::string> g_asked;

// The shared files hold the sample table under its name only.
bool shared_sample(std::string_view name, std::vector<uint8_t>* bytes) {
  g_asked.emplace_back(name);
  if (name != kSampleTableName) return false;
  auto image = build_sample_table();
  bytes->assign(image.begin(), image.end());
  return true;
}

class ConfiguredTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::use_drives("A=" + temp.path().string()));
    test::boot_tools();
    g_asked.clear();
  }
  // A table whose first entry marks it as the installation directory's own.
  void write_own(const char* name) {
    auto image = build_sample_table();
    image[0] = 0x12;
    image[1] = 0x34;
    test::write_bytes(temp.path() / name, image);
  }
  test::TempDir temp{"configured-table"};
  CodeTable table;
  std::string source;
};

TEST_F(ConfiguredTable, InstallationDirectoryFirstThenTheSharedSample) {
  struct Case {
    const char* name;
    bool own_file;
    bool loaded;
    const char* source;
    uint16_t first_entry;  // 0x1234 for the own table, 0 for the sample
  } cases[] = {
      {"SK78A.TBL", true, true, "A:\\SK78A.TBL", 0x1234},
      {"SK78A.TBL", false, true, "share/SK78A.TBL", 0},
      {"", false, true, "share/SK78A.TBL", 0},          // TX.ENV names none
      {"MINE.TBL", false, false, "share/MINE.TBL", 0},  // named, made nowhere
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(temp.path());
    std::filesystem::create_directories(temp.path());
    if (c.own_file) write_own(c.name);
    EXPECT_EQ(load_configured_table(table, "A:\\", c.name, &source, shared_sample), c.loaded) << c.name;
    EXPECT_EQ(source, c.source) << c.name;
    EXPECT_EQ(table.loaded(), c.loaded);
    if (c.loaded) {
      EXPECT_EQ(table.entry(0),
                c.first_entry == 0x1234 ? 0x1234 : build_sample_table()[0] << 8 | build_sample_table()[1])
          << c.name;
    }
  }
}

TEST_F(ConfiguredTable, OwnTableThatDoesNotLoadIsNeverPassedOver) {
  test::write_file(temp.path() / "SK78A.TBL", "short");
  EXPECT_FALSE(load_configured_table(table, "A:\\", "SK78A.TBL", &source, shared_sample));
  EXPECT_EQ(source, "A:\\SK78A.TBL");
  EXPECT_TRUE(g_asked.empty());
  // A directory of that name is no table: the shared one is used.
  std::filesystem::remove(temp.path() / "SK78A.TBL");
  std::filesystem::create_directories(temp.path() / "SK78A.TBL");
  EXPECT_TRUE(load_configured_table(table, "A:\\", "SK78A.TBL", &source, shared_sample));
}

TEST_F(ConfiguredTable, InstalledSampleIsFoundBesideThePrograms) {
  // The test runs from the build tree, whose share/ holds SK78A.TBL.
  EXPECT_TRUE(load_configured_table(table, "A:\\", "SK78A.TBL"));
  EXPECT_FALSE(load_configured_table(table, "A:\\", "..\\SK78A.TBL"));
}

}  // namespace
