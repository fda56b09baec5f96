#include "pc98/display/terminal_probe.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace pc98 {

namespace {

// <chrono> does not build with the Shift-JIS execution character set.
int64_t monotonic_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Box drawing and a black square from the start of the second row: the
// cursor ends in column 3 where both are narrow, further right otherwise.
constexpr std::string_view kWidthProbe = "\x1b[2;1H\u2500\u25a0\x1b[6n";
constexpr int kNarrowColumn = 3;
constexpr std::string_view kProbeStart = "\x1b[2;1H", kAskPosition = "\x1b[6n", kErase = "\x1b[2;1H\x1b[K";

}  // namespace

std::optional<AmbiguousWidth> ambiguous_width_setting(const char* value) {
  if (!value) return std::nullopt;
  if (std::strcmp(value, "narrow") == 0) return AmbiguousWidth::kNarrow;
  if (std::strcmp(value, "wide") == 0) return AmbiguousWidth::kWide;
  return std::nullopt;
}

ProbeAnswers probe_terminal(int in_fd, int out_fd, KeyDecoder& decoder, bool ask_ambiguous,
                            const LineDrawing& line_drawing, int timeout_ms) {
  ProbeAnswers answers;
  std::string questions;
  if (ask_ambiguous) questions += kWidthProbe;
  bool ask_line_drawing = line_drawing.usable() && line_drawing.byte_of('q');
  if (ask_line_drawing) {
    questions += kProbeStart;
    questions += line_drawing.enable;
    questions += line_drawing.enter;
    questions += line_drawing.byte_of('q');
    questions += line_drawing.leave;
    questions += kAskPosition;
  }
  if (ask_ambiguous || ask_line_drawing) questions += kErase;
  // The kitty flags, then the device attributes that every terminal
  // answers: they come last, after the answers to the other questions.
  questions += "\x1b[?u\x1b[c";
  write_all(out_fd, questions);
  int64_t deadline = monotonic_ms() + timeout_ms;
  while (!answers.answered) {
    int64_t left = deadline - monotonic_ms();
    if (left <= 0) break;
    pollfd p{in_fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    ssize_t n = read(in_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::vector<KeyEvent> events;
    decoder.feed(std::string_view(buffer, static_cast<size_t>(n)), events);
    for (const KeyEvent& e : events) {
      switch (e.kind) {
        case KeyEvent::kKey: answers.keys.push_back(e); break;
        case KeyEvent::kKittyFlags: answers.kitty = true; break;
        case KeyEvent::kDeviceAttributes: answers.answered = true; break;
        case KeyEvent::kCursorPosition:
          // The reports come in the order of the questions.
          if (ask_ambiguous && !answers.ambiguous)
            answers.ambiguous = e.value > kNarrowColumn ? AmbiguousWidth::kWide : AmbiguousWidth::kNarrow;
          else if (ask_line_drawing && !answers.line_drawing_narrow)
            answers.line_drawing_narrow = e.value == 2;
          break;
      }
    }
  }
  return answers;
}

}  // namespace pc98
