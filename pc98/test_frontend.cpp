/*
 * Plays back scripted input: read_key hands out queued keys in order and throws KeysExhausted
 * rather than wait on an empty queue.
 */
#include "pc98/test_frontend.h"

#include <algorithm>

#include "pc98/keycodes.h"

namespace pc98 {

std::optional<KeyCode> TestFrontend::read_key(bool wait) {
  if (keys.empty()) {
    if (wait) throw KeysExhausted();
    return std::nullopt;
  }
  KeyCode k = keys.front();
  keys.pop_front();
  return k;
}

bool TestFrontend::key_group_held(int group) {
  auto it = std::find(held_groups.begin(), held_groups.end(), group);
  if (it == held_groups.end()) return false;
  // Each entry answers one query and is then used up.
  held_groups.erase(it);
  return true;
}

void TestFrontend::type(const std::string& sjis) {
  for (char c : sjis) keys.push_back(key::key_of_char(c));
}

}  // namespace pc98
