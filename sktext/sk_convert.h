// From SK words to DOS text: the conversion loop every program that writes
// out an SK file's text runs over the decoder.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pc98/text/sjis.h"
#include "sktext/sk_text_decoder.h"

// The longest text an interactive conversion writes.
inline constexpr int32_t kInteractiveLimit = 4'000'000;

// The conversion loop: the decoder's bytes handed to put(bytes, count) up
// to the end of the text (without the final 0x1A), zero bytes dropped, the
// repeat mark EC93h written only once in a run (EC94h ends the run), at most
// limit bytes (the second byte of a character that reached the limit still
// comes).  The count is wider than 32 bits, so that a limit near the lowest
// 32-bit value cannot wrap round into an unlimited one.  Runs of plain
// characters are taken from the decoder in bulk, within what the limit
// still allows; everything else byte by byte.
template <typename Put>
void sk2pc_convert_loop(SkTextDecoder& decoder, int64_t limit, Put&& put) {
  constexpr uint16_t kSuppressed = 0xEC93;
  constexpr uint16_t kSuppressEnd = 0xEC94;
  constexpr size_t kRun = 4096;
  uint8_t run[kRun];
  int64_t left = limit;
  bool repeating = false;
  for (;;) {
    if (left > 0) {
      const size_t n = decoder.take_plain_run(run, static_cast<size_t>(std::min<int64_t>(left, kRun)));
      if (n != 0) {
        put(run, n);
        left -= static_cast<int64_t>(n);
        continue;
      }
    }
    const int c = decoder.nextByte();
    if (c == 0x1A || c < 0) return;
    if (c == 0) continue;
    if (pc98::sjis::is_lead(static_cast<uint8_t>(c))) {
      const int t = decoder.nextByte();
      if (t < 0) return;
      const auto w = static_cast<uint16_t>(c << 8 | t);
      if (w == kSuppressed) {
        if (repeating) continue;
        repeating = true;
      } else if (w == kSuppressEnd) {
        repeating = false;
      }
      const uint8_t pair[2] = {static_cast<uint8_t>(c), static_cast<uint8_t>(t)};
      put(pair, 2);
      left -= 2;
    } else {
      const auto single = static_cast<uint8_t>(c);
      put(&single, 1);
      --left;
    }
    if (left < 0) return;
  }
}
