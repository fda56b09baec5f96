#include "pc98/display/terminal_caps.h"

// term.h defines macros for every capability name; it stays in this file.
#include <curses.h>
#include <term.h>

namespace pc98 {

namespace {

// A capability's string without its padding specifications ($<5> ...).
std::string string_cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (!s || s == reinterpret_cast<char*>(-1)) return {};
  std::string out;
  for (const char* p = s; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = p;
      while (*close && *close != '>') ++close;
      if (!*close) break;
      p = close;
      continue;
    }
    out += *p;
  }
  return out;
}

}  // namespace

LineDrawing line_drawing_of(const std::string& acsc, std::string enter, std::string leave, std::string enable) {
  LineDrawing d;
  d.enter = std::move(enter);
  d.leave = std::move(leave);
  d.enable = std::move(enable);
  for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
    auto vt100 = static_cast<unsigned char>(acsc[i]);
    if (vt100 < 0x80) d.glyph[vt100] = acsc[i + 1];
  }
  return d;
}

LineDrawing vt100_line_drawing() {
  return line_drawing_of("``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", "\x1b(0", "\x1b(B");
}

TerminalCaps terminfo_caps(const char* term) {
  TerminalCaps caps;
  int error = 0;
  if (!term || setupterm(const_cast<char*>(term), -1, &error) != OK) return caps;
  caps.known = true;
  std::string acsc = string_cap("acsc");
  if (!acsc.empty())
    caps.line_drawing = line_drawing_of(acsc, string_cap("smacs"), string_cap("rmacs"), string_cap("enacs"));
  caps.colours = tigetnum(const_cast<char*>("colors"));
  if (caps.colours < 0) caps.colours = -1;
  caps.direct_colour = tigetflag(const_cast<char*>("RGB")) > 0 || tigetflag(const_cast<char*>("Tc")) > 0;
  del_curterm(cur_term);
  cur_term = nullptr;
  return caps;
}

}  // namespace pc98
