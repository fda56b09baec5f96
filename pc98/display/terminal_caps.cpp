/*
 * Turns a terminfo entry into a TerminalCaps value, and the type name, output device and locale
 * into a reason for refusing the terminal. terminfo_caps selects the entry, copies its strings out
 * through string_cap, has line_drawing_of split the acsc pairs into a lookup table, and frees the
 * entry before it returns. kanji_trouble decides from its arguments alone; kanji_trouble_here
 * collects them from the process.
 */
#include "pc98/display/terminal_caps.h"

#include <langinfo.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

// term.h defines macros for every capability name; it stays in this file.
#include <curses.h>
#include <term.h>

namespace pc98 {

namespace {

// A capability's string without its padding delays ($<5> ...).
std::string string_cap(const char* name) {
  // tigetstr reads the entry setupterm made current, so this must run between setupterm and
  // del_curterm. It gives null for an absent capability and -1 for a name that is no string; both
  // end as an empty result.
  char* s = tigetstr(const_cast<char*>(name));
  if (!s || s == reinterpret_cast<char*>(-1)) return {};
  std::string out;
  for (const char* p = s; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = p;
      while (*close && *close != '>') ++close;
      // A delay that is never closed ends the copy here.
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
    // glyph has 128 entries, so a pair with a larger first byte is skipped. An odd last byte has
    // no partner and is not read.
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
  // Given an error pointer, setupterm reports a failure instead of ending the process.
  if (!term || setupterm(const_cast<char*>(term), -1, &error) != OK) return caps;
  caps.known = true;
  std::string acsc = string_cap("acsc");
  if (!acsc.empty())
    caps.line_drawing = line_drawing_of(acsc, string_cap("smacs"), string_cap("rmacs"), string_cap("enacs"));
  caps.colours = tigetnum(const_cast<char*>("colors"));
  // tigetnum's -2 (not a number) and -1 (absent) become one value.
  if (caps.colours < 0) caps.colours = -1;
  // RGB is a flag in most entries, a number in some.
  caps.direct_colour = tigetflag(const_cast<char*>("RGB")) > 0 || tigetflag(const_cast<char*>("Tc")) > 0 ||
                       tigetnum(const_cast<char*>("RGB")) > 0;
  del_curterm(cur_term);
  cur_term = nullptr;
  return caps;
}

std::optional<std::string> kanji_trouble(const char* term, bool virtual_console, const char* codeset) {
  if (virtual_console && term && std::strncmp(term, "linux", 5) == 0)
    return "pc98: the Linux console cannot show kanji; run the program in a UTF-8 terminal emulator with a "
           "Japanese font, or under fbterm or jfbterm";
  if (codeset && *codeset && std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "ANSI_X3.4-1968") != 0)
    return std::string("pc98: the locale's character set is ") + codeset +
           " and the screen is drawn in UTF-8; use a UTF-8 locale (LANG=ja_JP.UTF-8) in a UTF-8 terminal "
           "with a Japanese font";
  return std::nullopt;
}

std::optional<std::string> kanji_trouble_here(const char* term) {
  // Linux's virtual consoles are the tty devices 4:0 to 4:63.
  struct stat st {};
  bool console =
      fstat(STDOUT_FILENO, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 4 && minor(st.st_rdev) < 64;
  // The locale the user chose, looked at and put back: the programs run in
  // the C locale.
  std::string codeset;
  // Copied, because the next setlocale may overwrite the string it points to.
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "")) codeset = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, saved.c_str());
  return kanji_trouble(term, console, codeset.empty() ? nullptr : codeset.c_str());
}

}  // namespace pc98
