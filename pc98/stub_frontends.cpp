// Placeholder until the terminal and headless frontends land.
#include "pc98/frontends.h"

namespace pc98 {

std::unique_ptr<Frontend> make_terminal_frontend(Machine&, std::string* error) {
  *error = "pc98: no terminal frontend in this build";
  return nullptr;
}

std::unique_ptr<Frontend> make_headless_frontend(Machine&, std::string* error) {
  *error = "pc98: no headless frontend in this build";
  return nullptr;
}

}  // namespace pc98
