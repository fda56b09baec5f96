// Makers of the real frontends; boot() picks one.
#pragma once

#include <memory>
#include <string>

#include "pc98/display/frontend.h"

namespace pc98 {

class Machine;

// The terminal (stdin/stdout a terminal).  nullptr and *error set when it
// cannot be used.
std::unique_ptr<Frontend> make_terminal_frontend(Machine& machine, std::string* error);

// Headless run (PC98_HEADLESS=1): keys from the script PC98_KEYS names, or
// standard input; the screen dumped as text where PC98_SCREEN names.
std::unique_ptr<Frontend> make_headless_frontend(Machine& machine, std::string* error);

}  // namespace pc98
