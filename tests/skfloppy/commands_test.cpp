#include <gtest/gtest.h>

#include "skfloppy/commands.h"

using namespace skfloppy;

TEST(CommandLines, AsTheToolsExpectThem) {
  const struct { std::string got, want; } cases[] = {
      {SkWorkFile1('A'), "A:\\SKTEMP."},
      {SkWorkFile2('D'), "D:\\SKCTEMP."},
      {DosCopyName('A', "MANU0001-01"), "A:\\MANU0001.01"},
      {DosCopyName('C', "README"), "C:\\README"},
      {Sk2PcConvertLine('B', "MANU0001-01", "C:\\WORK\\"), "B: MANU0001-01 C:\\WORK\\MANU0001.01"},
      {Sk2PcConvertLine('B', "AB", "C:\\MY DIR"), "B: AB C:\\MY\\AB"},
      {Sk2PcConvertLine('B', "AB", "C:\\"), "B: AB C:\\AB"},
      // A backslash that is the second byte of a kanji stays.
      {Sk2PcConvertLine('B', "AB", "C:\\\x95\x5c"), "B: AB C:\\\x95\x5c\\AB"},
      {Sk2PcQuietLine('B', "AB-01", 'A', kViewLimit), "B: AB-01 A:\\SKTEMP. 4000"},
      {Sk2PcQuietLine('B', "AB-01", 'E', kPreviewLimit), "B: AB-01 E:\\SKTEMP. 31"},
      {Sk2PcQuietLine('B', "AB-01", 'A', kEditLimit), "B: AB-01 A:\\SKTEMP. 60000"},
      {Pc2SkImportLine("C:\\WORK\\README.TXT", 'B', "README.TXT"), "C:\\WORK\\README.TXT B: README.TXT"},
      {Pc2SkWriteBackLine('A', 'B', "MANU0001-01"), "A:\\MANU0001.01 B:  MANU0001-01"},
      {Sk2SkCopyLine('B', "AB-01", 'C'), "B: AB-01 C: "},
      {UndeleteLine('B'), "B: "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}
