// Turns screen pictures into ECMA-48/xterm output, sending only what
// changed since the picture the terminal shows.  Pure: the bytes are
// answered, the terminal frontend writes them.
#pragma once

#include <optional>
#include <string>

#include "pc98/display/display.h"
#include "pc98/display/terminal_caps.h"

namespace pc98 {

enum class ColourDepth { kNone, k8, k256, kTrue };

// The colour depth to draw with: none when NO_COLOR is set and not empty;
// 24-bit when COLORTERM says truecolor or 24bit; else what terminfo gives
// (RGB or Tc, the number of colours); TERM's name only where terminfo does
// not know the type.
ColourDepth colour_depth_of(const TerminalCaps& caps, const char* term, const char* colorterm, const char* no_color);

// What a one-column cell holding an ambiguous character is sent as where
// the terminal draws those wide: a VT100 line-drawing character (0: none),
// else a character that takes one column in every terminal.
struct NarrowForm {
  char vt100;
  char32_t plain;
};
NarrowForm narrow_form_of(char32_t c);

class TerminalWriter {
 public:
  explicit TerminalWriter(ColourDepth depth, AmbiguousWidth ambiguous = AmbiguousWidth::kNarrow,
                          LineDrawing line_drawing = {})
      : depth_(depth), ambiguous_(ambiguous), line_drawing_(std::move(line_drawing)) {}

  // Output that makes the terminal show `image` in its top-left 80 columns;
  // a full redraw (screen cleared first) when the terminal's contents are
  // unknown, else only the changed cells and the cursor.
  std::string draw(const ScreenImage& image);

  // Forget what the terminal shows: the next draw repaints everything.
  void invalidate() { shown_.reset(); }
  bool valid() const { return shown_.has_value(); }

 private:
  void move_to(std::string& out, int column, int row);
  void set_style(std::string& out, const Cell& cell);
  void put(std::string& out, const Cell& cell);
  void line_drawing(std::string& out, bool on);
  void colour(std::string& out, const Colour& c);

  ColourDepth depth_;
  AmbiguousWidth ambiguous_;
  LineDrawing line_drawing_;
  bool in_line_drawing_ = false;
  std::optional<ScreenImage> shown_;
  // What the terminal's cursor and rendition are now; column -1 = unknown.
  int column_ = -1, row_ = -1;
  bool style_known_ = false;
  Colour fg_;
  uint8_t style_ = 0;
  bool cursor_shown_ = true;
};

}  // namespace pc98
