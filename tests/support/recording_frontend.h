// The test frontend that keeps what the screen showed: the message row (19)
// at the key reads a test cares about, every row too when asked, and the
// message of each beep.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc98/display/test_frontend.h"

namespace test {

class RecordingFrontend : public pc98::TestFrontend {
 public:
  // Which key reads note the screen: the program waiting for a queued key,
  // any read of a queued key (polls too), or every read at all.
  enum class Noted { kWaitsForQueuedKeys, kQueuedKeys, kEveryRead };

  explicit RecordingFrontend(Noted noted = Noted::kWaitsForQueuedKeys) : noted_(noted) {}

  std::optional<pc98::KeyCode> read_key(bool wait) override;
  void bell() override;

  // Whether row 19 held text at some noted read.
  bool saw(std::string_view text) const;

  std::vector<std::string> rows;  // row 19 at each noted read
  bool keep_screens = false;
  std::vector<std::vector<std::string>> screens;  // all 20 rows at each noted read, when kept
  // Row 19 at each beep, up to the " 了解 " marker, trailing blanks removed.
  std::vector<std::string> messages;
  // Called with the number of keys still queued before each queued key is read.
  std::function<void(size_t)> before_key;

 private:
  Noted noted_;
};

}  // namespace test
