/*
 * Notes the screen before the chosen key reads, then lets the base frontend deliver the key.
 */
#include "tests/support/recording_frontend.h"

#include "tests/support/vram.h"
#include "toolkit/screen.h"

namespace test {

namespace {
constexpr int kRows = 20;  // the 20-line screen the tools run on
}  // namespace

std::optional<pc98::KeyCode> RecordingFrontend::read_key(bool wait) {
  const bool queued = !keys.empty();
  const bool noted = noted_ == Noted::kEveryRead || (queued && (wait || noted_ == Noted::kQueuedKeys));
  if (noted) {
    rows.push_back(row_text(kRowMessage));
    if (keep_screens) {
      std::vector<std::string> screen;
      for (int r = 0; r < kRows; ++r) screen.push_back(row_text(r));
      screens.push_back(std::move(screen));
    }
  }
  // Runs before the base class takes the key, so the count includes it: 1 means the last key.
  if (before_key && queued) before_key(keys.size());
  return TestFrontend::read_key(wait);
}

void RecordingFrontend::bell() {
  TestFrontend::bell();
  std::string row = row_text(kRowMessage, 0, 74);
  // On an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  row.erase(row.find_last_not_of(' ') + 1);
  messages.push_back(row);
}

bool RecordingFrontend::saw(std::string_view text) const {
  for (const std::string& r : rows)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace test
