// The text of an SK file on its way to the user's editor and back.  The
// converter ends its output with the DOS end mark 1Ah; the editor gets the
// text without it, since an editor keeps the mark as a last line and the
// write-back would drop everything typed after it.  What the editor saved
// is checked for bytes the write-back would drop without a word, so that
// such a text is refused instead of landing cut.
#pragma once

#include <string>
#include <string_view>

// The converted text up to its end mark (the whole of it when it has none).
std::string_view sk_text_before_end_mark(std::string_view converted);

// Whether two DOS texts go back as the same SK text: how lines end (CR LF,
// a lone CR or LF) and what follows an end mark do not count.
bool sk_same_text(std::string_view a, std::string_view b);

// Why a saved text cannot go back as it is; line is 1-based.
struct SkEditedTextFault {
  enum Kind { kNone, kEndMarkInside, kNulByte };
  Kind kind = kNone;
  int line = 0;
  explicit operator bool() const { return kind != kNone; }
};

// An end mark with text after it, or a NUL byte.  End marks at the very end
// (a DOS editor writes one) are no fault.
SkEditedTextFault sk_check_edited_text(std::string_view saved);

// The message for a fault (Shift-JIS, with the line).
std::string sk_edited_text_message(const SkEditedTextFault& fault);
