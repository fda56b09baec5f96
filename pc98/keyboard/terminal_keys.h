// The key strings terminfo knows for a terminal type, as PC-98 key codes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pc98/display/frontend.h"

namespace pc98 {

// Empty when terminfo does not know the type; the built-in xterm sequences
// of the key decoder serve then.
std::vector<std::pair<std::string, KeyCode>> terminfo_keys(const char* term);

}  // namespace pc98
