// Terminal output: full redraws, the diff of a small change, colours.
#include <gtest/gtest.h>

#include "pc98/display/terminal_writer.h"

namespace {

using pc98::Cell;
using pc98::ScreenImage;
using pc98::TerminalWriter;

ScreenImage blank_screen() {
  ScreenImage image;
  image.rows = 20;
  for (Cell& c : image.cells) c.fg = {pc98::Colour::kDigital, 7};
  return image;
}

TEST(TerminalWriter, FirstDrawClearsAndPaintsEveryCell) {
  TerminalWriter writer(pc98::ColourDepth::k8);
  std::string out = writer.draw(blank_screen());
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[?25l", 0), 0u);
  EXPECT_NE(out.find("\x1b[0;40;37m"), std::string::npos);
  EXPECT_GE(out.size(), 80u * 20u);
  EXPECT_EQ(writer.draw(blank_screen()), "");  // nothing changed, nothing sent
}

TEST(TerminalWriter, OneCellChangeIsAShortDiff) {
  TerminalWriter writer(pc98::ColourDepth::k8);
  ScreenImage image = blank_screen();
  image.cursor_visible = true;
  writer.draw(image);
  image.at(5, 3).ch = U'B';
  std::string out = writer.draw(image);
  EXPECT_EQ(out, "\x1b[4;6HB\x1b[1H");
  // The costliest one-cell change: another colour, reversed, a wide character.
  image.at(40, 10) = Cell{U'漢', 2, pc98::kStyleReverse | pc98::kStyleBlink, {pc98::Colour::kDigital, 4}};
  image.at(41, 10) = image.at(40, 10);
  image.at(41, 10).ch = 0;
  image.cursor_column = 40;
  image.cursor_row = 10;
  out = writer.draw(image);
  EXPECT_LE(out.size(), 40u) << out;
  EXPECT_NE(out.find("\x1b[11;41H"), std::string::npos);
  EXPECT_NE(out.find("7;5;32m"), std::string::npos);
}

TEST(TerminalWriter, ChangesOnOneRowShareTheCursorMove) {
  TerminalWriter writer(pc98::ColourDepth::k8);
  ScreenImage image = blank_screen();
  writer.draw(image);
  image.at(10, 0).ch = U'a';
  image.at(12, 0).ch = U'b';  // a gap of one unchanged cell is rewritten, not jumped
  image.at(30, 0).ch = U'c';
  EXPECT_EQ(writer.draw(image), "\x1b[1;11Ha b\x1b[31Gc");
}

TEST(TerminalWriter, InvalidateForcesAFullRedraw) {
  TerminalWriter writer(pc98::ColourDepth::k8);
  writer.draw(blank_screen());
  writer.invalidate();
  EXPECT_EQ(writer.draw(blank_screen()).rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
}

TEST(TerminalWriter, ColourDepthsAndPaletteColours) {
  EXPECT_EQ(pc98::colour_depth_of("xterm", nullptr), pc98::ColourDepth::k8);
  EXPECT_EQ(pc98::colour_depth_of("tmux-256color", ""), pc98::ColourDepth::k256);
  EXPECT_EQ(pc98::colour_depth_of("xterm", "truecolor"), pc98::ColourDepth::kTrue);
  struct Case {
    pc98::ColourDepth depth;
    pc98::Colour colour;
    const char* sgr;
  } cases[] = {
      {pc98::ColourDepth::k8, {pc98::Colour::kDigital, 1}, "34m"},      // blue
      {pc98::ColourDepth::k8, {pc98::Colour::kDigital, 6}, "33m"},      // yellow (G+R)
      {pc98::ColourDepth::k256, {pc98::Colour::kDigital, 5}, "38;5;51m"},  // cyan
      {pc98::ColourDepth::kTrue, {pc98::Colour::kPalette, 0x0F0F}, "38;2;0;255;255m"},
      {pc98::ColourDepth::k256, {pc98::Colour::kPalette, 0x0F00}, "38;5;46m"},
      {pc98::ColourDepth::k8, {pc98::Colour::kPalette, 0x000F}, "34m"},
  };
  for (const Case& c : cases) {
    TerminalWriter writer(c.depth);
    ScreenImage image = blank_screen();
    image.at(0, 0).fg = c.colour;
    std::string out = writer.draw(image);
    EXPECT_NE(out.find(c.sgr), std::string::npos) << c.sgr;
  }
}

}  // namespace
