// What terminfo gives the display (line drawing, colours) and which
// terminals are told that they cannot show kanji.
#include <gtest/gtest.h>

#include "pc98/display/terminal_caps.h"

namespace {

TEST(TerminalCaps, TerminfoLineDrawingAndColours) {
  pc98::TerminalCaps xterm = pc98::terminfo_caps("xterm-256color");
  ASSERT_TRUE(xterm.known);
  EXPECT_EQ(xterm.colours, 256);
  EXPECT_EQ(xterm.line_drawing.enter, "\x1b(0");
  EXPECT_EQ(xterm.line_drawing.leave, "\x1b(B");
  EXPECT_EQ(xterm.line_drawing.byte_of('q'), 'q');
  EXPECT_EQ(xterm.line_drawing.byte_of('l'), 'l');
  // screen shifts to G1, which enacs sets up.
  pc98::TerminalCaps screen = pc98::terminfo_caps("screen");
  ASSERT_TRUE(screen.known);
  EXPECT_EQ(screen.line_drawing.enter, "\x0e");
  EXPECT_EQ(screen.line_drawing.enable, "\x1b(B\x1b)0");
  EXPECT_EQ(pc98::terminfo_caps("xterm-mono").colours, -1);
  EXPECT_FALSE(pc98::terminfo_caps("no-such-terminal-type").known);
}

TEST(TerminalCaps, AcscPairs) {
  pc98::LineDrawing d = pc98::line_drawing_of("q-x|lk", "\x0e", "\x0f");
  EXPECT_EQ(d.byte_of('q'), '-');
  EXPECT_EQ(d.byte_of('x'), '|');
  EXPECT_EQ(d.byte_of('l'), 'k');
  EXPECT_EQ(d.byte_of('m'), 0);                    // not in the list
  EXPECT_EQ(pc98::LineDrawing{}.byte_of('q'), 0);  // no set at all
}

TEST(TerminalCaps, TerminalsThatCannotShowKanjiAreTold) {
  struct Case {
    const char* term;
    bool console;
    const char* codeset;
    bool trouble;
  } cases[] = {
      {"linux", true, "UTF-8", true},  // the Linux console itself
      {"linux-16color", true, "UTF-8", true},
      {"linux", false, "UTF-8", false},  // fbterm keeps TERM=linux on a pseudo terminal
      {"fbterm", false, "UTF-8", false},
      {"xterm", true, "UTF-8", false},   // a console with another TERM says nothing
      {"xterm", false, "EUC-JP", true},  // the terminal expects another character set
      {"xterm", false, "SHIFT_JIS", true},
      {"xterm", false, "ANSI_X3.4-1968", false},  // the C locale: common in UTF-8 terminals
      {"xterm", false, nullptr, false},
  };
  for (const Case& c : cases) {
    auto note = pc98::kanji_trouble(c.term, c.console, c.codeset);
    EXPECT_EQ(note.has_value(), c.trouble) << c.term << " " << (c.codeset ? c.codeset : "-");
    if (note) {
      EXPECT_EQ(note->find('\n'), std::string::npos);
    }
  }
  EXPECT_NE(pc98::kanji_trouble("linux", true, nullptr)->find("fbterm"), std::string::npos);
  EXPECT_NE(pc98::kanji_trouble("xterm", false, "EUC-JP")->find("EUC-JP"), std::string::npos);
}

}  // namespace
