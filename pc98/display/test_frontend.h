// The frontend of the unit tests: keys come from a queue the test fills, the
// screen is the machine state itself, beeps are counted.
#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc98/display/frontend.h"

namespace pc98 {

// Thrown when a test's key queue runs dry while the program waits for a key
// (or keeps polling with nothing drawn in between): the test asked for more
// input than it gave.  Tests only; never crosses a
// module boundary in a real run.
struct KeysExhausted : std::runtime_error {
  KeysExhausted() : std::runtime_error("test key queue is empty") {}
};

class TestFrontend : public Frontend {
 public:
  void present() override { ++presents; }
  std::optional<KeyCode> read_key(bool wait) override;
  uint8_t shift_state() override { return shift; }
  bool key_group_held(int group) override;
  void flush_keys() override { ++flushes; }
  void bell() override { ++bells; }
  void suspend() override { ++suspends; }
  void resume() override { ++resumes; }

  void push(KeyCode key) { keys.push_back(key); }
  void push(std::initializer_list<KeyCode> list) { keys.insert(keys.end(), list); }
  // Typed Shift-JIS text: one KeyCode with scan code 0 per byte, except the
  // ASCII control codes, which carry their PC-98 scan codes.
  void type(const std::string& sjis);

  std::deque<KeyCode> keys;
  uint8_t shift = 0;
  std::vector<int> held_groups;  // groups reported held, consumed per sense
  int presents = 0, bells = 0, flushes = 0, suspends = 0, resumes = 0;

 private:
  uint32_t idle_generation_ = 0;
  int idle_polls_ = 0;
};

}  // namespace pc98
