// The pieces skdisk's archive output is built of: SHA-256 as sha256sum
// prints it, JSON strings, and image lists read from a file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "skdisk/image_list.h"
#include "skdisk/json.h"
#include "skdisk/sha256.h"
#include "tests/skdisk/test_support.h"

namespace {

using test::TempDir;
using test::write_file;

TEST(ArchiveSupport, Sha256AsSha256sumPrintsIt) {
  EXPECT_EQ(skdisk::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  skdisk::Sha256 pieces;
  pieces.add("a");
  pieces.add("bc");
  EXPECT_EQ(pieces.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  TempDir dir;
  write_file(dir / "abc", "abc");
  std::string error;
  EXPECT_EQ(skdisk::sha256_of_file(dir / "abc", &error), skdisk::sha256_hex("abc"));
  EXPECT_FALSE(skdisk::sha256_of_file(dir / "missing", &error));
  EXPECT_FALSE(error.empty());
}

TEST(ArchiveSupport, JsonStringsAreEscaped) {
  EXPECT_EQ(skdisk::json_string("a\"b\\c\n\x01"
                                "原稿"),
            "\"a\\\"b\\\\c\\u000a\\u0001原稿\"");
  // A Shift-JIS path, a cut sequence and an overlong form stay readable JSON.
  EXPECT_EQ(skdisk::json_string("\x8C\xB4/\xE5\x8E\xC0\xAF\xEF\xBF\xBD"),
            "\"\U000F008C\U000F00B4/\U000F00E5\U000F008E\U000F00C0\U000F00AF\uFFFD\"");
}

TEST(ArchiveSupport, ImageListsFromStandardInput) {
  std::istringstream in("one.d88\r\n\n two.img\n");
  std::vector<std::string> paths;
  std::string error;
  ASSERT_TRUE(skdisk::read_image_list("-", in, &paths, &error));
  EXPECT_EQ(paths, (std::vector<std::string>{"one.d88", " two.img"}));
}

}  // namespace
