// The host side of the virtual machine: where the screen is shown and where
// keys come from.  Three frontends exist: the terminal (real runs), the key
// script (headless runs) and the in-memory frontend of the unit tests.
#pragma once

#include <cstdint>
#include <optional>

namespace pc98 {

using KeyCode = uint16_t;  // scan code << 8 | character code

// Bits of the keyboard BIOS shift state.
inline constexpr uint8_t kShiftBit = 0x01;
inline constexpr uint8_t kCapsBit = 0x02;
inline constexpr uint8_t kKanaBit = 0x04;
inline constexpr uint8_t kGrphBit = 0x08;
inline constexpr uint8_t kCtrlBit = 0x10;

class Frontend {
 public:
  virtual ~Frontend() = default;

  // Show the machine state (text VRAM, frames, cursor).  Called when the
  // program waits for a key, beeps or flushes; never more often.
  virtual void present() = 0;

  // Next key; with wait false answers nullopt at once when none is queued.
  // Typed text arrives as Shift-JIS bytes, one KeyCode (scan 0) per byte.
  // When a headless key script has ended, wait = true does not return: the
  // frontend ends the program (headless.h, the README's headless runs).
  virtual std::optional<KeyCode> read_key(bool wait) = 0;

  // Keyboard BIOS shift state (kShiftBit...): the modifiers held down, where
  // the host can tell.
  virtual uint8_t shift_state() = 0;

  // Blocks until input may have come (a key, a modifier pressed or let go)
  // or timeout_ms passed (-1: no limit), for a program that follows the
  // modifiers while it waits.  Frontends without input to wait on (the key
  // script, the tests) answer at once.
  virtual void wait_for_input(int /*timeout_ms*/) {}

  // Whether any key of a PC-98 key group is held down (keyboard BIOS key
  // group sense).  Hosts that cannot tell answer false.
  virtual bool key_group_held(int /*group*/) { return false; }

  // Empty the key buffer (keyboard BIOS initialise).
  virtual void flush_keys() {}

  virtual void bell() = 0;

  // Hand the terminal to a program that is not part of the suite (editor,
  // shell) in its normal mode, and take it back afterwards.
  virtual void suspend() {}
  virtual void resume() {}

  // Give the terminal back for good (program end); idempotent.
  virtual void shutdown() {}
};

}  // namespace pc98
