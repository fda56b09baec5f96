/*
 * Turns the bytes a terminal sends into PC-98 key events and a few terminal replies.
 * KeyDecoder::feed appends to buffer_, and decode_one takes one item at a time off its front;
 * timeout settles an item that could still grow, such as a lone ESC. Escape sequences reach key
 * codes through csi, kitty_key and the table functions, which answer 0 for "no key"; text goes
 * through emit_text. Key events leave through emit, which drops code 0 and applies a latched
 * modifier. buffer_, latched_ and held_ outlive a call, so a sequence may arrive in pieces.
 */
#include "pc98/keyboard/keymap.h"

#include <charconv>

#include "pc98/keyboard/keycodes.h"
#include "pc98/text/charset.h"

namespace pc98 {

namespace {

constexpr char kEscByte = 0x1B;
// Bounds how long an unfinished CSI sequence may hold back the keys behind it.
constexpr size_t kLongestSequence = 64;

// xterm modifier parameter (1 + bits) -> keyboard BIOS shift bits.
uint8_t shift_bits_of(int modifier_parameter) {
  // A missing parameter is parsed as 0 and means no modifiers. Example: 6 gives m = 5, bits 1 and
  // 4, so SHIFT and CTRL.
  if (modifier_parameter < 1) return 0;
  int m = modifier_parameter - 1;
  uint8_t bits = 0;
  if (m & 1) bits |= kShiftBit;
  if (m & 2) bits |= kGrphBit;  // ALT
  if (m & 4) bits |= kCtrlBit;
  if (m & 64) bits |= kCapsBit;
  return bits;
}

// f･1..f･10 by the modifiers held; F11 is HELP, F12 the STOP key.
KeyCode function_key(int n, uint8_t bits) {
  // HELP and STOP have one code each, whatever is held. For f･1 to f･10 CTRL wins over SHIFT, and
  // GRPH alone leaves the plain code.
  if (n == 11) return key::kHelp;
  if (n == 12) return key::kStop;
  if (bits & kCtrlBit) return key::ctrl_f(n);
  if (bits & kShiftBit) return key::shift_f(n);
  return key::f(n);
}

// The number 1 to 10 of an unmodified function key, else 0: 0x6400 answers 3. Codes already
// shifted (82h up) or with CTRL (92h up) answer 0, so a latch does not remap them.
int function_number(KeyCode code) {
  int scan = code >> 8;
  if ((code & 0xFF) == 0 && scan >= 0x62 && scan <= 0x6B) return scan - 0x62 + 1;
  return 0;
}

// Numbers of a parameter string "a:b:c;d:e;f", by field and sub-field;
// missing ones are 0.
struct Params {
  int value[4][3] = {};
  int count = 0;
};
// Example: "1;5:3" gives value[0][0] = 1, value[1][0] = 5, value[1][1] = 3 and count = 2. count
// tells a field that is absent from one that is present but empty, as both read 0.
Params parse_params(std::string_view s) {
  Params p;
  int field = 0, sub = 0;
  size_t i = 0;
  p.count = s.empty() ? 0 : 1;
  while (i < s.size() && field < 4) {
    char ch = s[i];
    if (ch == ';') {
      ++field;
      sub = 0;
      p.count = field + 1;
      ++i;
    } else if (ch == ':') {
      ++sub;
      ++i;
    } else if (ch >= '0' && ch <= '9') {
      int v = 0;
      auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
      // Sub-fields past the third are read over but not stored, which keeps the index inside the
      // array; the loop condition does the same for fields.
      if (ec == std::errc() && sub < 3) p.value[field][sub] = v;
      i = static_cast<size_t>(end - s.data());
      if (ec != std::errc()) ++i;
    } else {
      ++i;
    }
  }
  return p;
}

// Keys of the CSI n ~ form.
KeyCode tilde_key(int n, uint8_t bits) {
  // The numbering has gaps at 16 and 22, hence the three offsets: 15 is f･5, 17 is f･6, 23 is F11.
  // Example: ESC [ 15;5~ is CTRL+f･5, code 0x9600.
  switch (n) {
    case 1:
    case 7: return (bits & kShiftBit) ? key::kHome : key::kClr;
    case 2: return key::kIns;
    case 3: return key::kDel;
    case 4:
    case 8: return key::kHelp;
    case 5: return key::kRollDown;
    case 6: return key::kRollUp;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return function_key(n - 10, bits);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return function_key(n - 11, bits);
    case 23:
    case 24: return function_key(n - 12, bits);
    case 28: return key::kHelp;
    default: return 0;
  }
}

// Keys named by a final letter (CSI 1;m A, SS3 A).
KeyCode letter_key(char final, uint8_t bits) {
  switch (final) {
    case 'A': return key::kUp;
    case 'B': return key::kDown;
    case 'C': return key::kRight;
    case 'D': return key::kLeft;
    case 'H': return (bits & kShiftBit) ? key::kHome : key::kClr;
    case 'F': return key::kHelp;
    case 'P': return function_key(1, bits);
    case 'Q': return function_key(2, bits);
    case 'R': return function_key(3, bits);
    case 'S': return function_key(4, bits);
    case 'Z': return key::kTab;  // SHIFT+TAB
    case 'M': return key::kRet;  // keypad ENTER
    case 'k': return key::kPadPlus;
    case 'm': return key::kPadMinus;
    default: return 0;
  }
}

// kitty's numbers of the keys that have no character.
constexpr int kKittyCapsLock = 57358;
constexpr int kKittyPause = 57362;
constexpr int kKittyKp0 = 57399;
constexpr int kKittyKpLast = 57427;
constexpr int kKittyLeftShift = 57441;
constexpr int kKittyModifierLast = 57452;

// Left and right keys repeat in the same order six apart, so the remainder names the modifier:
// 57441 and 57447 both give SHIFT. A result of 0 also covers super, hyper and meta, which then go
// on as ordinary codes and yield no key.
uint8_t kitty_modifier_bit(int code) {
  if (code < kKittyLeftShift || code > kKittyModifierLast) return 0;
  int which = (code - kKittyLeftShift) % 6;  // shift, control, alt, super, hyper, meta
  switch (which) {
    case 0: return kShiftBit;
    case 1: return kCtrlBit;
    case 2: return kGrphBit;
    default: return 0;
  }
}

// The keypad keys of kitty: digits and operators as characters, the
// navigation keys as their main-keyboard counterparts.
KeyCode kitty_keypad(int code, uint8_t bits, char* text) {
  *text = 0;
  // Either *text is set and 0 returned, or a key code is returned with *text 0; both are 0 for a
  // key not listed. The caller tests *text first.
  if (code >= kKittyKp0 && code <= kKittyKp0 + 9) {
    *text = static_cast<char>('0' + code - kKittyKp0);
    return 0;
  }
  switch (code) {
    case 57409: *text = '.'; return 0;
    case 57410: *text = '/'; return 0;
    case 57411: *text = '*'; return 0;
    case 57412: return key::kPadMinus;
    case 57413: return key::kPadPlus;
    case 57414: return key::kRet;
    case 57415: *text = '='; return 0;
    case 57416: *text = ','; return 0;
    case 57417: return key::kLeft;
    case 57418: return key::kRight;
    case 57419: return key::kUp;
    case 57420: return key::kDown;
    case 57421: return key::kRollDown;
    case 57422: return key::kRollUp;
    case 57423: return (bits & kShiftBit) ? key::kHome : key::kClr;
    case 57424: return key::kHelp;
    case 57425: return key::kIns;
    case 57426: return key::kDel;
    default: return 0;
  }
}

}  // namespace

void KeyDecoder::add_sequence(std::string sequence, KeyCode code) {
  // The table is consulted only when the buffer starts with ESC, so other sequences could not
  // match. A bare ESC is refused because it would match the start of every escape sequence.
  if (sequence.size() < 2 || sequence[0] != kEscByte) return;
  sequences_.emplace_back(std::move(sequence), code);
}

void KeyDecoder::emit(std::vector<KeyEvent>& out, KeyCode code) {
  // Returning before the latch is looked at keeps it pending when an unknown sequence comes in
  // between.
  if (code == 0) return;
  // The latch lasts for one key, whether or not it changes that key. With SHIFT latched, f･3
  // (0x6400) becomes 0x8400.
  if (latched_) {
    if (int n = function_number(code))
      code = function_key(n, latched_);
    else if (code == key::kClr && (latched_ & kShiftBit))
      code = key::kHome;
    latched_ = 0;
  }
  out.push_back({KeyEvent::kKey, code, 0});
}

void KeyDecoder::emit_text(std::vector<KeyEvent>& out, char32_t c, bool ctrl) {
  if (c < 0x80) {
    char ch = static_cast<char>(c);
    // CTRL+c: 0x63 & 0x1F = 3, which key_of_char turns into 0x2B03. CTRL+h becomes 08h and so
    // leaves as BS below.
    if (ctrl && ((c >= '@' && c <= '_') || (c >= 'a' && c <= 'z'))) ch = static_cast<char>(c & 0x1F);
    if (ch == 0x7F || ch == 0x08) {
      emit(out, key::kBs);
      return;
    }
    emit(out, key::key_of_char(ch));
    return;
  }
  // Each Shift-JIS byte is an event of its own with scan code 0, so a two-byte character arrives
  // as two events, lead byte first.
  for (char byte : sjis_of(c)) emit(out, static_cast<KeyCode>(static_cast<uint8_t>(byte)));
}

void KeyDecoder::kitty_key(std::string_view params, std::vector<KeyEvent>& out) {
  Params p = parse_params(params);
  int code = p.value[0][0];
  int shifted = p.value[0][1];
  int modifiers = p.count > 1 ? p.value[1][0] : 1;
  int event = p.count > 1 ? p.value[1][1] : 1;
  uint8_t bits = shift_bits_of(modifiers == 0 ? 1 : modifiers);
  bool release = event == 3;

  if (uint8_t own = kitty_modifier_bit(code)) {
    // The report for a modifier key itself may not yet count that key in its bits, so the bit is
    // set or cleared here by hand.
    if (kitty_) held_ = release ? static_cast<uint8_t>(bits & ~own) : static_cast<uint8_t>(bits | own);
    return;
  }
  // Done before releases are dropped, so that held_ follows them too.
  if (kitty_) held_ = bits;
  if (release || code == kKittyCapsLock) return;
  if (code == kKittyPause) {
    emit(out, key::kStop);
    return;
  }
  bool ctrl = bits & kCtrlBit;
  switch (code) {
    case 13: emit(out, key::kRet); return;
    case 27: emit(out, key::kEsc); return;
    case 9: emit(out, key::kTab); return;
    case 127:
    case 8: emit(out, key::kBs); return;
    default: break;
  }
  // These codes must not reach emit_text, where they would be taken for characters; an unlisted
  // one ends as code 0 and is dropped.
  if (code >= 57344 && code <= 63743) {  // functional keys of the private area
    char text = 0;
    KeyCode k = kitty_keypad(code, bits, &text);
    if (text)
      emit_text(out, static_cast<char32_t>(text), false);
    else
      emit(out, k);
    return;
  }
  // Text keys: the associated text when given, else the shifted key.
  if (p.count > 2 && p.value[2][0] && !ctrl) {
    // One key may carry up to three code points; a 0 ends them. With CTRL held this text is passed
    // over, since the control code has to be made from the key's own code.
    for (int i = 0; i < 3 && p.value[2][i]; ++i) emit_text(out, static_cast<char32_t>(p.value[2][i]), false);
    return;
  }
  char32_t c = static_cast<char32_t>(code);
  // Example: 97:65;2 is SHIFT+a with its shifted form given, so 'A' is sent as 0x1D41. Without the
  // second number the letter is upper-cased here.
  if ((bits & kShiftBit) && shifted)
    c = static_cast<char32_t>(shifted);
  else if ((bits & (kShiftBit | kCapsBit)) && c >= 'a' && c <= 'z')
    c = c - 'a' + 'A';
  emit_text(out, c, ctrl);
}

// decode_one passes a whole sequence, at least ESC [ and a final byte, so the lengths below cannot
// underflow.
void KeyDecoder::csi(std::string_view token, std::vector<KeyEvent>& out) {
  // token: ESC [ params final
  std::string_view params = token.substr(2, token.size() - 3);
  char final = token.back();
  if (!params.empty() && params[0] == '?') {
    if (final == 'u')
      out.push_back({KeyEvent::kKittyFlags, 0, parse_params(params.substr(1)).value[0][0]});
    else if (final == 'c')
      out.push_back({KeyEvent::kDeviceAttributes, 0, 0});
    return;
  }
  // Sequences with these private prefixes are consumed without an event, so their numbers are not
  // mistaken for keys.
  if (!params.empty() && (params[0] == '>' || params[0] == '<' || params[0] == '=')) return;
  if (final == 'u') {
    kitty_key(params, out);
    return;
  }
  Params p = parse_params(params);
  // ESC [ 1;2R is also how SHIFT+F3 is sent, so row 1 is read as a key and only rows from 2 on as
  // a cursor reply. ESC [ 12;40R reports column 40, then row 12.
  if (final == 'R' && p.count == 2 && p.value[0][0] > 1) {
    out.push_back({KeyEvent::kCursorPosition, 0, p.value[1][0], p.value[0][0]});
    return;
  }
  int modifiers = p.count > 1 ? p.value[1][0] : 1;
  int event = p.count > 1 ? p.value[1][1] : 1;
  uint8_t bits = shift_bits_of(modifiers);
  if (kitty_ && p.count > 1) held_ = bits;
  if (event == 3) return;                                    // kitty key release
  // Example: 27;5;99~ is CTRL+c, sent as 0x2B03. It has to be caught before tilde_key, which knows
  // no 27 and would drop it.
  if (final == '~' && p.value[0][0] == 27 && p.count > 2) {  // xterm modifyOtherKeys: 27;m;code~
    emit_text(out, static_cast<char32_t>(p.value[2][0]), bits & kCtrlBit);
    return;
  }
  if (final == '~')
    emit(out, tilde_key(p.value[0][0], bits));
  else
    emit(out, letter_key(final, bits));
}

// Needs a non-empty buffer_. Each kDone has removed at least one byte, which lets the callers'
// loops end; kNeedMore leaves the buffer untouched and is not answered when at_timeout is set.
KeyDecoder::Step KeyDecoder::decode_one(std::vector<KeyEvent>& out, bool at_timeout) {
  const std::string& b = buffer_;
  uint8_t first = static_cast<uint8_t>(b[0]);
  if (first == 0x1B) {
    // Added sequences come before the built-in forms and so override them. They are tried in the
    // order added: a full match wins at once, and a sequence the buffer could still grow into
    // makes the decoder wait.
    for (const auto& [sequence, code] : sequences_) {
      if (b.compare(0, sequence.size(), sequence) == 0) {
        emit(out, code);
        buffer_.erase(0, sequence.size());
        return Step::kDone;
      }
      if (!at_timeout && sequence.size() > b.size() && sequence.compare(0, b.size(), b) == 0) return Step::kNeedMore;
    }
    if (b.size() == 1) {
      if (!at_timeout) return Step::kNeedMore;
      emit(out, key::kEsc);
      buffer_.erase(0, 1);
      return Step::kDone;
    }
    char second = b[1];
    if (second == '[') {
      size_t i = 2;
      if (i < b.size() && b[i] == '[') {  // Linux console F1..F5: ESC [ [ A..E
        if (b.size() < 4) {
          if (!at_timeout) return Step::kNeedMore;
        } else {
          char f = b[3];
          if (f >= 'A' && f <= 'E') emit(out, function_key(f - 'A' + 1, 0));
          buffer_.erase(0, 4);
          return Step::kDone;
        }
      } else {
        while (i < b.size() && static_cast<uint8_t>(b[i]) >= 0x20 && static_cast<uint8_t>(b[i]) <= 0x3F) ++i;
        if (i < b.size() && static_cast<uint8_t>(b[i]) >= 0x40 && static_cast<uint8_t>(b[i]) <= 0x7E) {
          // The token is a view into buffer_, so it has to be decoded before the bytes are erased.
          csi(std::string_view(b).substr(0, i + 1), out);
          buffer_.erase(0, i + 1);
          return Step::kDone;
        }
        // With at_timeout set, a short unfinished sequence falls through to the end of the ESC
        // branch: ESC [ becomes the ESC key, and '[' is then decoded as a character.
        if (i == b.size() && b.size() < kLongestSequence && !at_timeout) return Step::kNeedMore;
        if (i != b.size() || b.size() >= kLongestSequence) {  // malformed: drop the introducer
          buffer_.erase(0, std::min(i, b.size()));
          return Step::kDone;
        }
      }
    } else if (second == 'O') {
      if (b.size() >= 3) {
        size_t i = 2;
        while (i < b.size() && b[i] >= '0' && b[i] <= '9') ++i;  // old modifier form ESC O 2 P
        if (i < b.size()) {
          // The digit counts like the xterm parameter: ESC O 5 P gives 5 - 1 = 4, so CTRL+f･1,
          // code 0x9200.
          uint8_t bits = i > 2 ? shift_bits_of(b[i - 1] - '0') : 0;
          emit(out, letter_key(b[i], bits));
          buffer_.erase(0, i + 1);
          return Step::kDone;
        }
      }
      if (!at_timeout) return Step::kNeedMore;
    } else if (second != kEscByte) {
      // ALT + a key: the latch keys, else the key itself (GRPH has no codes
      // of its own in the suite).
      char32_t c = 0;
      size_t used = decode_utf8(std::string_view(b).substr(1), &c);
      if (used == 0) {
        if (!at_timeout) return Step::kNeedMore;
      } else {
        buffer_.erase(0, 1 + used);
        uint8_t latch = 0;
        if (c == 's' || c == 'S')
          latch = kShiftBit;
        else if (c == 'c' || c == 'C')
          latch = kCtrlBit;
        else if (c == 'g' || c == 'G')
          latch = kGrphBit;
        if (latch) {
          // The same latch key again cancels the latch, and another one replaces it. No event is
          // sent for either.
          latched_ = (latched_ == latch) ? 0 : latch;
          return Step::kDone;
        }
        if (c == 0x7F || c == 0x08)
          emit(out, key::kBs);
        else if (c < 0x20)
          emit(out, key::key_of_char(static_cast<char>(c)));
        else
          emit_text(out, c, false);
        return Step::kDone;
      }
    }
    // A lone ESC, or ESC ESC: the ESC key; what follows is decoded next.
    emit(out, key::kEsc);
    buffer_.erase(0, 1);
    return Step::kDone;
  }
  // Terminals commonly send 7Fh for the Backspace key, so both bytes give BS.
  if (first == 0x7F || first == 0x08) {
    emit(out, key::kBs);
    buffer_.erase(0, 1);
    return Step::kDone;
  }
  if (first < 0x80) {
    emit(out, key::key_of_char(static_cast<char>(first)));  // NUL answers 0 and is dropped
    buffer_.erase(0, 1);
    return Step::kDone;
  }
  char32_t c = 0;
  size_t used = decode_utf8(b, &c);
  if (used == 0) {
    if (!at_timeout) return Step::kNeedMore;
    buffer_.clear();  // a character cut short
    return Step::kDone;
  }
  buffer_.erase(0, used);
  if (c != 0xFFFD) emit_text(out, c, false);
  return Step::kDone;
}

void KeyDecoder::feed(std::string_view bytes, std::vector<KeyEvent>& out) {
  buffer_.append(bytes);
  while (!buffer_.empty())
    if (decode_one(out, false) == Step::kNeedMore) break;
}

void KeyDecoder::timeout(std::vector<KeyEvent>& out) {
  // Only the first item is forced, as it is the one that has waited. What follows is decoded as
  // usual and may itself be left for the next timeout.
  if (!buffer_.empty()) decode_one(out, true);
  while (!buffer_.empty())
    if (decode_one(out, false) == Step::kNeedMore) break;
}

}  // namespace pc98
