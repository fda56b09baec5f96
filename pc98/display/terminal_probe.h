// The questions the terminal frontend asks the terminal at start-up: does
// it speak the kitty keyboard protocol, and does it draw characters of
// ambiguous width in one column or two.  Keys typed while the answers are
// awaited are kept.
#pragma once

#include <optional>
#include <vector>

#include "pc98/display/display.h"
#include "pc98/display/terminal_caps.h"
#include "pc98/keyboard/keymap.h"

namespace pc98 {

// The environment variable that sets the ambiguous width instead of asking.
inline constexpr const char* kAmbiguousWidthVariable = "PC98_AMBIGUOUS_WIDTH";

// Its value: "narrow" or "wide"; nullopt when unset, empty or anything else.
std::optional<AmbiguousWidth> ambiguous_width_setting(const char* value);

struct ProbeAnswers {
  bool answered = false;                    // the device attributes came, so every answer is in
  bool kitty = false;                       // the terminal reported kitty keyboard flags
  std::optional<AmbiguousWidth> ambiguous;  // nullopt: not asked or not answered
  // Whether the line-drawing set takes one column (some terminals give its
  // characters the width of their Unicode look-alikes); nullopt: not known.
  std::optional<bool> line_drawing_narrow;
  std::vector<KeyEvent> keys;  // keys typed meanwhile, in order
};

// Writes the questions to out_fd and reads the answers from in_fd through
// `decoder` for at most timeout_ms.  Widths are measured on the second row:
// two ambiguous characters (when asked for), then a line of the
// line-drawing set (when it is usable), each followed by a cursor position
// request, and erased again.  A signal that interrupts the wait does not
// end it.
ProbeAnswers probe_terminal(int in_fd, int out_fd, KeyDecoder& decoder, bool ask_ambiguous,
                            const LineDrawing& line_drawing, int timeout_ms);

}  // namespace pc98
