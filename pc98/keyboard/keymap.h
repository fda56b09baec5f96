// Terminal input bytes -> PC-98 key codes.  Understands plain xterm and
// terminfo key sequences, the kitty keyboard protocol (keys as CSI u
// events, modifiers pressed and released on their own), the answers to the
// start-up queries, and typed UTF-8 text, which becomes Shift-JIS bytes.
// A cursor position report is told from F3 with modifiers (CSI 1;m R) by
// its row: the start-up queries never ask on the first row.
//
// On terminals that cannot report a modifier held on its own, ALT+S, ALT+C
// and ALT+G latch the SHIFT, CTRL and GRPH layer until the next key: the
// shift state reports the latched key, and the next function key arrives
// as its SHIFT+ or CTRL+ code.  The same ALT key again drops the latch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc98/display/frontend.h"

namespace pc98 {

struct KeyEvent {
  enum Kind : uint8_t { kKey, kKittyFlags, kDeviceAttributes, kCursorPosition } kind = kKey;
  KeyCode code = 0;  // kKey
  int value = 0;     // kKittyFlags: the flags the terminal reports; kCursorPosition: the column (1-based)
  int row = 0;       // kCursorPosition: the row (1-based)
  bool operator==(const KeyEvent&) const = default;
};

class KeyDecoder {
 public:
  // Extra exact sequences (from terminfo) tried before the built-in ones.
  void add_sequence(std::string sequence, KeyCode code);

  // Decodes what it can; an incomplete sequence stays for the next feed.
  void feed(std::string_view bytes, std::vector<KeyEvent>& out);

  // An incomplete sequence waits for more bytes (a lone ESC, a cut UTF-8
  // character).
  bool pending() const { return !buffer_.empty(); }

  // The rest of a pending sequence did not come in time: a lone ESC is the
  // ESC key, what follows it is decoded on its own.
  void timeout(std::vector<KeyEvent>& out);

  // With the kitty protocol on, the modifiers of every event tell what is
  // held; elsewhere only the latch does.
  void set_kitty(bool on) { kitty_ = on; }

  // Keyboard BIOS shift state: modifiers reported held, and the latch.
  uint8_t held() const { return static_cast<uint8_t>(held_ | latched_); }

 private:
  enum class Step { kDone, kNeedMore };
  Step decode_one(std::vector<KeyEvent>& out, bool at_timeout);
  void emit(std::vector<KeyEvent>& out, KeyCode code);
  void emit_text(std::vector<KeyEvent>& out, char32_t c, bool ctrl);
  void csi(std::string_view token, std::vector<KeyEvent>& out);
  void kitty_key(std::string_view params, std::vector<KeyEvent>& out);

  std::string buffer_;
  std::vector<std::pair<std::string, KeyCode>> sequences_;
  uint8_t held_ = 0;
  uint8_t latched_ = 0;
  bool kitty_ = false;
};

}  // namespace pc98
