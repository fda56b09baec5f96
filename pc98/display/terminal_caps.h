// What is known of the terminal before it is asked anything: from terminfo
// (beyond its keys) the line-drawing character set and the colours it can
// show; from TERM, the device and the locale whether it can show kanji.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace pc98 {

// The terminal's line-drawing set (terminfo acsc, smacs, rmacs, enacs).
struct LineDrawing {
  std::string enable;  // sent once before the set is used (may be empty)
  std::string enter, leave;
  // The byte that shows each VT100 line-drawing character ('q' horizontal,
  // 'x' vertical, 'l' 'k' 'm' 'j' corners, 't' 'u' 'w' 'v' 'n' tees and
  // cross ...); 0 where the terminal has none.
  std::array<char, 128> glyph{};

  bool usable() const { return !enter.empty() && !leave.empty(); }
  // The byte for VT100 character `vt100`, 0 when it cannot be drawn.
  char byte_of(char vt100) const { return usable() && vt100 > 0 ? glyph[static_cast<unsigned char>(vt100) & 0x7F] : 0; }
};

// The line-drawing set xterm and its kin have (ESC ( 0 and ESC ( B).
LineDrawing vt100_line_drawing();

// Parses a terminfo acsc string (pairs: VT100 character, terminal byte).
LineDrawing line_drawing_of(const std::string& acsc, std::string enter, std::string leave, std::string enable = {});

struct TerminalCaps {
  bool known = false;  // terminfo has the type
  LineDrawing line_drawing;
  int colours = -1;            // terminfo colors, -1 when not given
  bool direct_colour = false;  // RGB or Tc: 24-bit colour
};

TerminalCaps terminfo_caps(const char* term);

// Why a terminal cannot show the screen's kanji, as a one-line note; nullopt
// when it can (or nothing says otherwise).  `virtual_console`: the output
// is a Linux virtual console (under fbterm or jfbterm it is a pseudo
// terminal); `codeset`: the locale's character set, nullptr when unknown.
// The C locale's ASCII says nothing: it is common in UTF-8 terminals.
std::optional<std::string> kanji_trouble(const char* term, bool virtual_console, const char* codeset);

// The same for this process's standard output and locale.
std::optional<std::string> kanji_trouble_here(const char* term);

}  // namespace pc98
