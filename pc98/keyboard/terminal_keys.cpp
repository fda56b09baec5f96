/*
 * Loads the terminfo entry of a terminal type, pairs each key string it finds with a PC-98 key
 * code, and frees the entry again; the pairs have the form KeyDecoder::add_sequence takes.
 */
#include "pc98/keyboard/terminal_keys.h"

// term.h defines macros for every capability name; it stays in this file.
#include <curses.h>
#include <term.h>

#include "pc98/keyboard/keycodes.h"

namespace pc98 {

std::vector<std::pair<std::string, KeyCode>> terminfo_keys(const char* term) {
  std::vector<std::pair<std::string, KeyCode>> keys;
  int error = 0;
  // With a place for the error code, setupterm returns on failure instead of printing a message
  // and ending the program.
  if (!term || setupterm(const_cast<char*>(term), -1, &error) != OK) return keys;
  auto add = [&](const char* capability, KeyCode code) {
    char* s = tigetstr(const_cast<char*>(capability));
    // tigetstr answers null for an absent capability and -1 for a name that is not a string
    // capability.
    if (s && s != reinterpret_cast<char*>(-1) && *s) keys.emplace_back(s, code);
  };
  for (int n = 1; n <= 10; ++n) {
    add(("kf" + std::to_string(n)).c_str(), key::f(n));
    add(("kf" + std::to_string(n + 12)).c_str(), key::shift_f(n));  // kf13..kf22
    add(("kf" + std::to_string(n + 24)).c_str(), key::ctrl_f(n));   // kf25..kf34
  }
  add("kf11", key::kHelp);
  add("kf12", key::kStop);
  add("khlp", key::kHelp);
  add("kend", key::kHelp);
  add("khome", key::kClr);
  add("kHOM", key::kHome);
  add("kich1", key::kIns);
  add("kdch1", key::kDel);
  add("kpp", key::kRollDown);
  add("knp", key::kRollUp);
  add("kcuu1", key::kUp);
  add("kcud1", key::kDown);
  add("kcub1", key::kLeft);
  add("kcuf1", key::kRight);
  del_curterm(cur_term);
  cur_term = nullptr;
  return keys;
}

}  // namespace pc98
