#include "tx5/shell/viewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "tests/tx5/dos_fixture.h"

using test::attr_at;
using test::row_text;

namespace {

class ViewerTest : public test::DosSideTest {
 protected:
  std::string slot(int i) { return std::string(buffer.slots[static_cast<size_t>(i)].data()); }
  ViewBuffer buffer;
};

TEST_F(ViewerTest, LongLinesWrapAfter77BytesAndTheWrappedSlotsAreMarked) {
  file("LONG.TXT", std::string(100, 'a') + "\r\nnext\r\nlast");
  ASSERT_EQ(view_load("A:\\LONG.TXT", buffer), 1);
  EXPECT_EQ(slot(0), std::string(77, 'a') + " ");
  EXPECT_EQ(slot(1), std::string(23, 'a') + "\x1F ");
  EXPECT_EQ(slot(2), "next\x1F ");
  EXPECT_EQ(slot(3), "last");
  EXPECT_EQ(buffer.lines, 3);  // the last line has no line end
  EXPECT_EQ(buffer.continued, (std::vector<bool>{true, false, false, false}));
  // A line that fills the slot exactly and then ends goes on with its line
  // end; one that fills it at the end of the file does not go on.
  file("EXACT.TXT", std::string(77, 'e') + "\r\n" + std::string(77, 'f'));
  ASSERT_EQ(view_load("A:\\EXACT.TXT", buffer), 1);
  EXPECT_EQ(slot(1), "\x1F ");
  EXPECT_EQ(buffer.continued, (std::vector<bool>{true, false, false}));
}

// CR LF, a lone LF and CR with any byte after it (which it takes) each end
// a line; an LF-only file reads line by line.
TEST_F(ViewerTest, LoneLineFeedsEndLinesAsCrLfDoes) {
  file("LF.TXT", "one\ntwo\tx\r\nthree\rXfour\n\nlast");
  ASSERT_EQ(view_load("A:\\LF.TXT", buffer), 1);
  ASSERT_EQ(buffer.slots.size(), 6u);
  EXPECT_EQ(slot(0), "one\x1F ");
  EXPECT_EQ(slot(1), "two\x1Cx\x1F ");
  EXPECT_EQ(slot(2), "three\x1F ");
  EXPECT_EQ(slot(3), "four\x1F ");
  EXPECT_EQ(slot(4), "\x1F ");
  EXPECT_EQ(slot(5), "last");
  EXPECT_EQ(buffer.lines, 5);
}

// A two-byte character never takes the last column, which is the mark's:
// one that would start at the 77th byte begins the next slot.
TEST_F(ViewerTest, ATwoByteCharacterAtTheSlotEndMovesToTheNextSlot) {
  file("WIDE.TXT", std::string(76, 'b') +
                       "\x88\x9F"
                       "c\x1A"
                       "ignored");
  file("TRAIL.TXT", std::string(75, 'b') +
                        "\x88\x9F"
                        "\x88\x9F"
                        "c");  // the 77th byte is a second byte
  ASSERT_EQ(view_load("A:\\WIDE.TXT", buffer), 1);
  EXPECT_EQ(slot(0), std::string(76, 'b') + "  ");
  EXPECT_EQ(slot(1),
            "\x88\x9F"
            "c");
  EXPECT_EQ(buffer.continued, (std::vector<bool>{true, false}));
  ASSERT_EQ(view_load("A:\\TRAIL.TXT", buffer), 1);
  EXPECT_EQ(slot(0), std::string(75, 'b') + "\x88\x9F ");
  EXPECT_EQ(slot(1),
            "\x88\x9F"
            "c");
  EXPECT_EQ(buffer.continued, (std::vector<bool>{true, false}));
}

TEST_F(ViewerTest, TheWholeFileUpToTheLimitWhichALastLineNamesAndAMissingFileIsEmpty) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line\r\n";
  file("MANY.TXT", text);
  ASSERT_EQ(view_load("A:\\MANY.TXT", buffer), 1);
  EXPECT_EQ(buffer.lines, 60);
  EXPECT_FALSE(buffer.cut);
  std::string exact, more;
  for (int i = 0; i < kViewSlots; ++i) exact += "x\r\n";
  more = exact + "y";
  file("EXACT.TXT", exact);
  file("MORE.TXT", more);
  ASSERT_EQ(view_load("A:\\EXACT.TXT", buffer), 1);
  EXPECT_FALSE(buffer.cut);
  EXPECT_EQ(buffer.lines, kViewSlots);
  ASSERT_EQ(view_load("A:\\MORE.TXT", buffer), 1);
  EXPECT_TRUE(buffer.cut);
  EXPECT_EQ(buffer.lines, kViewSlots + 1);
  EXPECT_NE(slot(kViewSlots).find("この先は表示できません"), std::string::npos);
  EXPECT_FALSE(buffer.continued[kViewSlots - 1]);
  // A line that the limit cuts in the middle is marked as going on.
  file("CUT.TXT", exact.substr(3) + std::string(100, 'z'));
  ASSERT_EQ(view_load("A:\\CUT.TXT", buffer), 1);
  EXPECT_TRUE(buffer.cut);
  EXPECT_EQ(slot(kViewSlots - 1), std::string(77, 'z') + " ");
  EXPECT_TRUE(buffer.continued[kViewSlots - 1]);
  EXPECT_EQ(view_load("A:\\NONE.TXT", buffer), 0);
  EXPECT_EQ(buffer.lines, 0);
  EXPECT_TRUE(buffer.slots.empty());
}

TEST_F(ViewerTest, MarksAreColouredAndTheCursorMovesWithoutScrollingInAShortFile) {
  file("TAB.TXT", "a\tb\r\n2\r\n3\r\n4\r\n5\r\n");
  keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kEsc});
  view_file(kOriginNormal, "A:\\TAB.TXT", nullptr);
  EXPECT_EQ(row_text(5, 1, 5),
            "a\x1C"
            "b\x1F ");
  EXPECT_EQ(attr_at(1, 5), attr::kWhite);
  EXPECT_EQ(attr_at(2, 5), attr::kCyan);
  EXPECT_EQ(attr_at(4, 5), attr::kYellow);
  EXPECT_EQ(row_text(3, 1, 27), "    ファイル名 : A:\\TAB.TXT");
  EXPECT_EQ(row_text(2, 71, 7), "   7 行");  // row 6 of the window, no scrolling
  EXPECT_EQ(row_text(0, 0, 18), " ファイル内容表示 ");
  EXPECT_EQ(row_text(19, 3, 7), "T文頭  ");
}

// The continued mark is ASCII in the window's last column and stays when
// the other marks are hidden.
TEST_F(ViewerTest, AWrappedLineShowsItsMarkInTheLastColumn) {
  file("WRAP.TXT", std::string(200, 'w') + "\nend\n");
  keys({key::kDown, key::kDown, key::kDown, key::kEsc});
  view_file(kOriginNormal, "A:\\WRAP.TXT", nullptr);
  EXPECT_EQ(row_text(5, 1, 78), std::string(77, 'w') + ">");
  EXPECT_EQ(attr_at(78, 5), attr::kYellow);
  EXPECT_EQ(attr_at(77, 5), attr::kWhite);
  EXPECT_EQ(row_text(6, 78, 1), ">");
  EXPECT_EQ(row_text(7, 1, 48), std::string(46, 'w') + "\x1F ");
  EXPECT_EQ(row_text(8, 1, 5), "end\x1F ");
  keys({ch('m'), key::kEsc});
  view_file(kOriginNormal, "A:\\WRAP.TXT", nullptr);
  EXPECT_EQ(row_text(5, 77, 2), "w>");
  EXPECT_EQ(row_text(7, 46, 3), "w  ");
}

// A name longer than the header's 70 cells is cut on a character and ends
// in the continued mark.
TEST_F(ViewerTest, ALongNameInTheHeaderIsCutWholeAndMarked) {
  std::string path = "A:\\";
  for (int i = 0; i < 5; ++i) path += "ABCDEFGH\\";
  path += "ABCD\x8A\xBF\x8E\x9A\\FILE.TXT";  // the kanji would take the 70th cell
  keys({key::kEsc});
  view_file(kOriginNormal, path.c_str(), nullptr);
  EXPECT_EQ(row_text(3, 1, 71), "    ファイル名 : " + path.substr(0, 52) + "> ");
  const std::string fits = path.substr(0, 52) + "X";  // exactly 70 cells: shown whole
  keys({key::kEsc});
  view_file(kOriginNormal, path.c_str(), fits.c_str());
  EXPECT_EQ(row_text(3, 1, 71), "    ファイル名 : " + fits + " ");
}

TEST_F(ViewerTest, ALongFileScrollsUntilItsLastLine) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "L" + std::to_string(i) + "\r\n";
  file("SCROLL.TXT", text);
  for (int i = 0; i < 30; ++i) keys({key::kDown});
  keys({key::kEsc});
  view_file(kOriginNormal, "A:\\SCROLL.TXT", "SHOWN-AS");
  EXPECT_EQ(row_text(17, 1, 4), "L20\x1F");
  EXPECT_EQ(row_text(2, 71, 7), "  20 行");
  EXPECT_EQ(row_text(3, 1, 25), "    ファイル名 : SHOWN-AS");
}

// The guide's keys: B the last line, T the first, F the next line holding a
// string (from the top again after the last), M the marks hidden and back.
TEST_F(ViewerTest, GuideKeysGoToTheEndsFindAndHideTheMarks) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "L" + std::to_string(i) + (i == 30 || i == 5 ? "\tneedle" : "") + "\r\n";
  file("KEYS.TXT", text);
  keys({ch('b'), key::kEsc});
  view_file(kOriginNormal, "A:\\KEYS.TXT", nullptr);
  EXPECT_EQ(row_text(2, 71, 7), "  40 行");
  EXPECT_EQ(row_text(17, 1, 4), "L40\x1F");
  keys({key::f(2), ch('T'), key::kEsc});
  view_file(kOriginNormal, "A:\\KEYS.TXT", nullptr);
  EXPECT_EQ(row_text(2, 71, 7), "   1 行");
  EXPECT_EQ(row_text(5, 1, 3), "L1\x1F");
  // F: needle on line 5; again (the string is offered again) on 30; once
  // more from the top to 5.
  keys({ch('f')});
  fe->type("needle\r");
  keys({key::kEsc});
  view_file(kOriginNormal, "A:\\KEYS.TXT", nullptr);
  EXPECT_EQ(row_text(2, 71, 7), "   5 行");
  keys({ch('f')});
  fe->type("needle\r");
  keys({key::f(3), key::kRet, key::kEsc});
  view_file(kOriginNormal, "A:\\KEYS.TXT", nullptr);
  EXPECT_EQ(row_text(2, 71, 7), "  30 行");
  keys({ch('f')});
  fe->type("needle\r");
  keys({ch('F'), key::kRet, ch('F'), key::kRet, key::kEsc});
  view_file(kOriginNormal, "A:\\KEYS.TXT", nullptr);
  EXPECT_EQ(row_text(2, 71, 7), "   5 行");
  keys({ch('f')});
  fe->type(
      "\x19"
      "nothing\r");
  keys({key::kRet, key::kEsc});
  view_file(kOriginNormal, "A:\\KEYS.TXT", nullptr);
  EXPECT_TRUE(fe->saw("指定した文字列が見つかりません"));
  EXPECT_EQ(row_text(2, 71, 7), "   1 行");
  EXPECT_EQ(row_text(15, 1, 4), "L11\x1F") << "the prompt is gone";
  keys({ch('m'), key::kEsc});
  view_file(kOriginNormal, "A:\\KEYS.TXT", nullptr);
  EXPECT_EQ(row_text(5, 1, 4), "L1  ");
  EXPECT_EQ(row_text(9, 1, 10), "L5 needle ");
}

TEST_F(ViewerTest, DocumentsGoThroughTheirConverterAndTheWorkFileIsRemoved) {
  const auto bin = root / "bin";
  std::filesystem::create_directories(bin);
  {
    std::ofstream script(bin / "jstxt");
    script << "#!/bin/sh\n[ \"$1\" = -s ] && [ -f \"$2\" ] && printf 'from %s\\nline 2\\n' \"$(basename \"$2\")\" > "
              "\"$3\"\n";
  }
  std::filesystem::permissions(bin / "jstxt", std::filesystem::perms::owner_all);
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
  file("DOC.JSW", "binary");
  keys({key::kEsc});
  view_file(kOriginNormal, "A:\\DOC.JSW", nullptr);
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(row_text(5, 1, 14), "from DOC.JSW\x1F ");
  EXPECT_EQ(row_text(6, 1, 8), "line 2\x1F ");  // a converter on Linux writes LF-only lines
  EXPECT_FALSE(std::filesystem::exists(a / "$TEMP"));
  // Without the converter the window stays empty.
  file("OTHER.BUN", "x");
  keys({key::kEsc});
  view_file(kOriginNormal, "A:\\OTHER.BUN", nullptr);
  EXPECT_EQ(row_text(5, 1, 10), "          ");
}

}  // namespace

namespace {

// ROLL UP shows the next page and ROLL DOWN the one before, both stopping at
// the ends of the text.
TEST_F(ViewerTest, RollKeysMoveByAPage) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "L" + std::to_string(i) + "\r\n";
  file("PAGES.TXT", text);
  struct Case {
    std::vector<KeyCode> keys;
    const char* first_row;
  };
  const Case cases[] = {
      {{key::kRollUp}, "L14\x1F"},
      {{key::kRollUp, key::kRollUp}, "L27\x1F"},
      {{key::kRollUp, key::kRollUp, key::kRollUp, key::kRollUp}, "L28\x1F"},  // the last page
      {{key::kRollUp, key::kRollUp, key::kRollDown}, "L14\x1F"},
      {{key::kRollDown}, "L1\x1F "},
  };
  for (const Case& roll : cases) {
    for (KeyCode k : roll.keys) keys({k});
    keys({key::kEsc});
    view_file(kOriginNormal, "A:\\PAGES.TXT", nullptr);
    EXPECT_EQ(row_text(5, 1, 4), roll.first_row) << roll.keys.size();
    EXPECT_EQ(row_text(17, 1, 4).substr(0, 1), "L");
  }
}

// The line counter leaves the drive line whole up to where the list's file
// count starts (ten drives: "J:" ends in column 56).
TEST_F(ViewerTest, TheLineCounterLeavesTheDriveLine) {
  file("ONE.TXT", "one\r\n");
  scr_locate(1, 2);
  scr_puts(std::string(56, ':').c_str());
  keys({key::kEsc});
  view_file(kOriginNormal, "A:\\ONE.TXT", nullptr);
  EXPECT_EQ(row_text(2, 1, 56), std::string(56, ':'));
  EXPECT_EQ(row_text(2, 71, 7), "   1 行");
}

}  // namespace
