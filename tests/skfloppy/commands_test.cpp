/*
 * Checks the command lines and DOS paths built for the programs that are run, one builder call per
 * row of a single table, against the exact text expected.
 */
#include <gtest/gtest.h>

#include "skfloppy/commands.h"

using namespace skfloppy;

// A path turns the dash of a name into a dot. The target directory is cut at its first blank, so
// C:\MY DIR gives C:\MY\AB, and it gets a backslash only if it does not end in one.
TEST(CommandLines, AsTheToolsExpectThem) {
  const struct {
    std::string got, want;
  } cases[] = {
      {sk_work_file1('A'), "A:\\SKTEMP."},
      {sk_work_file2('D'), "D:\\SKCTEMP."},
      {dos_copy_name('A', "MANU0001-01"), "A:\\MANU0001.01"},
      {dos_copy_name('C', "README"), "C:\\README"},
      {sk2_pc_convert_line('B', "MANU0001-01", "C:\\WORK\\"), "B: MANU0001-01 C:\\WORK\\MANU0001.01"},
      {sk2_pc_convert_line('B', "AB", "C:\\MY DIR"), "B: AB C:\\MY\\AB"},
      {sk2_pc_convert_line('B', "AB", "C:\\"), "B: AB C:\\AB"},
      // A backslash that is the second byte of a kanji stays.
      {sk2_pc_convert_line('B', "AB", "C:\\\x95\x5c"), "B: AB C:\\\x95\x5c\\AB"},
      {sk2_pc_quiet_line('B', "AB-01", 'A', kViewLimit), "B: AB-01 A:\\SKTEMP. 4000"},
      {sk2_pc_quiet_line('B', "AB-01", 'E', kPreviewLimit), "B: AB-01 E:\\SKTEMP. 31"},
      {sk2_pc_quiet_line('B', "AB-01", 'A', kEditLimit), "B: AB-01 A:\\SKTEMP. 60000"},
      {pc2_sk_import_line("C:\\WORK\\README.TXT", 'B', "README.TXT"), "C:\\WORK\\README.TXT B: README.TXT"},
      {pc2_sk_write_back_line('A', 'B', "MANU0001-01"), "A:\\MANU0001.01 B:  MANU0001-01"},
      {sk2_sk_copy_line('B', "AB-01", 'C'), "B: AB-01 C: "},
      {undelete_line('B'), "B: "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}
