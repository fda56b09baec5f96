#include "pc98/display/test_frontend.h"

#include <algorithm>

#include "pc98/core/machine.h"
#include "pc98/keyboard/keycodes.h"

namespace pc98 {

std::optional<KeyCode> TestFrontend::read_key(bool wait) {
  if (keys.empty()) {
    // Waiting, or polling over and over with nothing drawn in between, for
    // a key the test did not give.
    constexpr int kIdlePollLimit = 200;
    uint32_t generation = pc98::state().generation;
    if (generation != idle_generation_) {
      idle_generation_ = generation;
      idle_polls_ = 0;
    }
    if (wait || ++idle_polls_ > kIdlePollLimit) throw KeysExhausted();
    return std::nullopt;
  }
  idle_polls_ = 0;
  KeyCode k = keys.front();
  keys.pop_front();
  return k;
}

bool TestFrontend::key_group_held(int group) {
  auto it = std::find(held_groups.begin(), held_groups.end(), group);
  if (it == held_groups.end()) return false;
  held_groups.erase(it);
  return true;
}

void TestFrontend::type(const std::string& sjis) {
  for (char c : sjis) keys.push_back(key::key_of_char(c));
}

}  // namespace pc98
