// Deleted files listed and brought back from the shell, and fsck's view of
// labels that are broken or hostile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skfloppy/volume.h"
#include "tests/corpus/damaged_images.h"
#include "tests/skdisk/test_support.h"

namespace {

using skdisk_test::sk;
using skfloppy::LabelSlot;
using test::read_file;
using test::TempDir;
namespace label = skfloppy::label;

std::string lines(const std::string& word, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += word + " " + std::to_string(i) + "\r\n";
  return text;
}

// A floppy of three files, A-01 B-01 C-01, whose texts are kept.
struct ThreeFiles {
  TempDir dir;
  std::string image = dir / "vol.d88";
  std::vector<std::string> texts;
  ThreeFiles() {
    EXPECT_EQ(sk({"mkfs", image}).code, 0);
    for (const std::string name : {"A-01", "B-01", "C-01"}) {
      test::write_file(dir / "t.txt", lines(name, 300));
      EXPECT_EQ(sk({"put", image, dir / "t.txt", name}).code, 0);
      texts.push_back(sk({"cat", image, name}).out);
    }
  }
  std::string first_sector(const std::string& name) {
    const std::string out = sk({"ls", "-l", image, name}).out;
    return out.substr(out.rfind('-') - 5, 5);
  }
};

TEST(Undelete, DeletedFilesComeBackWithTheirTexts) {
  ThreeFiles f;
  const std::string b = f.first_sector("B-01"), c = f.first_sector("C-01");
  // Below the last file: no file can have been added over it since.
  ASSERT_EQ(sk({"rm", f.image, "B-01"}).code, 0);
  auto r = sk({"ls", "--deleted", "--json", f.image});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"id\": \"" + b + "\", \"first\": \"" + b + "\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"reused\": false, \"name\": null, \"proposed_name\": \"DEL" + b +
                       "\", \"preview\": \"B-01 0 B-01 1"),
            std::string::npos)
      << r.out;
  // The last file's sectors are where the next file goes: they may hold
  // one added and deleted since.
  ASSERT_EQ(sk({"rm", f.image, "C-01"}).code, 0);
  r = sk({"ls", "--deleted", "--json", f.image});
  EXPECT_NE(r.out.find("\"id\": \"" + c + "\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"reused\": null, \"name\": null, \"proposed_name\": \"DEL" + c), std::string::npos) << r.out;
  r = sk({"ls", "--deleted", f.image});
  EXPECT_NE(r.out.find(b + "  " + b + "-"), std::string::npos) << r.out;

  // Refused as a whole: nothing written.
  const std::string before = read_file(f.image);
  EXPECT_EQ(sk({"undelete", f.image, b + "=BACK", "01001"}).code, 1) << "no deleted file begins there";
  EXPECT_EQ(sk({"undelete", f.image, b + "=A-01"}).code, 1) << "a name on the floppy";
  EXPECT_EQ(sk({"undelete", f.image, b + "=X", c + "=X"}).code, 1) << "one name twice";
  EXPECT_EQ(sk({"undelete", f.image, "1A001"}).code, 2);
  EXPECT_EQ(read_file(f.image), before);

  r = sk({"undelete", "--json", f.image, b + "=BACK-01", c});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"name\": \"DEL" + c + "\""), std::string::npos) << r.out;
  EXPECT_EQ(sk({"cat", f.image, "BACK-01"}).out, f.texts[1]);
  EXPECT_EQ(sk({"cat", f.image, "DEL" + c}).out, f.texts[2]);
  EXPECT_EQ(sk({"fsck", f.image}).code, 0) << sk({"fsck", f.image}).out;
  EXPECT_EQ(sk({"ls", "--deleted", "--json", f.image}).out, "[]\n");
}

TEST(Undelete, ANameLeftInAFreeSlotIsShownAndProposed) {
  ThreeFiles f;
  const std::string b = f.first_sector("B-01");
  ASSERT_TRUE(skdisk_test::edit_index(f.image, [](skfloppy::IndexImage i) {
    // B-01's label left behind with its identifier gone.
    LabelSlot(i, 1).set_field(label::kId, "    ");
  }));
  const auto r = sk({"ls", "--deleted", "--json", f.image});
  EXPECT_NE(r.out.find("\"name\": \"B-01\", \"proposed_name\": \"B-01\""), std::string::npos) << r.out;
  ASSERT_EQ(sk({"undelete", f.image, b}).code, 0);
  EXPECT_EQ(sk({"cat", f.image, "B-01"}).out, f.texts[1]);
}

// What fsck says of labels, each finding naming its image and slot.
TEST(FsckLabels, BrokenAndHostileLabelsAreProblems) {
  struct Case {
    const char* what;
    void (*edit)(skfloppy::IndexImage);
    const char* finding;  // after "IMAGE: "
  };
  const std::vector<Case> cases = {
      {"random bytes in a free slot",
       [](skfloppy::IndexImage i) {
         auto r = LabelSlot(i, 10).bytes();
         for (size_t k = 0; k < r.size(); ++k) r[k] = static_cast<uint8_t>(k * 37 + 11);
       },
       "slot 10: slot holds neither a label nor the blank pattern"},
      {"ESC in a name", [](skfloppy::IndexImage i) { LabelSlot(i, 0).set_field(label::kName, "A\x1b]0;X"); },
       "slot 0: name \"A\\x1B]0;X  01\" holds control bytes"},
      {"a slash in a name", [](skfloppy::IndexImage i) { LabelSlot(i, 1).set_field(label::kName, "../ETC"); },
       "slot 1: name \"../ETC  01\" holds a path"},
      {"data ending inside the extent",
       [](skfloppy::IndexImage i) {
         LabelSlot(i, 2).set_field(label::kEndOfData, LabelSlot(i, 2).field(label::kExtentEnd, 5));
       },
       "slot 2: end of data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreeFiles f;
    ASSERT_TRUE(skdisk_test::edit_index(f.image, c.edit));
    const auto r = sk({"fsck", f.image});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find(f.image + ": " + c.finding), std::string::npos) << r.out;
    if (&c == &cases.front()) {
      EXPECT_NE(sk({"info", f.image}).out.find("  10 unrecognised\n"), std::string::npos) << "not shown as free";
    }
  }
  // The zeros a deletion leaves and a fresh floppy's blanks are clean.
  ThreeFiles f;
  ASSERT_EQ(sk({"rm", f.image, "B-01"}).code, 0);
  EXPECT_EQ(sk({"fsck", f.image}).code, 0) << sk({"fsck", f.image}).out;
  // Random bytes over the labels are never clean.
  TempDir corpus_dir;
  corpus::write_damaged_images(corpus_dir.path());
  for (const std::string name : {"scrambled-labels-1.img", "scrambled-labels-2.img", "random-index-1.d88"}) {
    const auto r = sk({"fsck", corpus_dir / name});
    EXPECT_EQ(r.code, 1) << name << ": " << r.out << r.err;
  }
}

}  // namespace
