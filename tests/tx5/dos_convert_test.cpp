// Copy and conversion with an SK floppy as the destination.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "pc98/disk/disk_bios.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/volume.h"
#include "tests/tx5/dos_fixture.h"
#include "tx5/shell/file_list.h"
#include "tx5/shell/file_ops.h"
#include "tx5/shell/tree.h"

namespace {

class ConvertTest : public test::DosSideTest {
 protected:
  void SetUp() override {
    DosSideTest::SetUp();
    // D: an SK floppy holding a fresh volume.
    const auto image = root / "SK.IMG";
    std::array<uint8_t, skfloppy::kIndexImageBytes> cylinder{};
    skfloppy::fresh_volume(cylinder, "VOL001");
    skfloppy::to_ebcdic(cylinder);
    std::vector<uint8_t> raw(3328 + 153 * 6656, 0);
    std::memcpy(raw.data(), cylinder.data(), cylinder.size());
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    pc98::disk_forget_images();
    boot("A=" + a.string() + " B=" + a.string() + " C=" + c.string() + " D=fd:" + image.string());
    file("TEXT.TXT", "text\r\n");
    rebuild_tree();
    dos_side().current = 0;
    read_and_sort();
  }
};

TEST_F(ConvertTest, ACopyRefusesAnSkDestinationAndAsksAgain) {
  // D:, its SK list confirmed: the wrong kind.  RET: target mode again,
  // from A:, its tree, and ESC on its list cancels.
  keys({key::kRight, key::kRight, key::kRight, key::kRet, key::kRet});
  keys({key::kRet});
  keys({key::kRet, key::kRet, key::kEsc});
  op_copy(kOriginNormal, kCopyModeCopy);
  EXPECT_TRUE(fe->saw("ドライブの指定が違います <ESC>中止 <RET>再指定"));
  EXPECT_TRUE(fe->keys.empty());
  EXPECT_EQ(tx5().current_drive, 0);
  EXPECT_EQ(tx5().list_height, 13);
}

TEST_F(ConvertTest, ConversionRunsTheConverterForAnSkDestination) {
  keys({key::kRight, key::kRight, key::kRight, key::kRet, key::kRet});
  keys({key::kEsc});  // TXPC2SK is not there: give up
  op_convert(kOriginNormal);
  EXPECT_TRUE(fe->saw("プログラムの実行ができません (TXPC2SK)"));
  EXPECT_FALSE(fe->saw("DOS→SK 変換が終了しました"));  // nothing was converted
  EXPECT_TRUE(fe->keys.empty());
  EXPECT_EQ(tx5().normal_mode, 1);
  EXPECT_EQ(dos_side().list.count, 1);
}

}  // namespace
