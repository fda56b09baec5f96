// TXSK2SK's driver: "S: NAME D:" copies the SK file NAME from the floppy in
// drive S to the floppy in drive D by the rules for adding files.  The
// whole file is read before the destination is touched.
#pragma once

#include <functional>
#include <optional>

#include "sktext/sk_add.h"

inline constexpr int kSk2skOk = 0;
inline constexpr int kSk2skFailed = 1;

class Sk2sk {
 public:
  // The questions of the add; by default the dialogs on the screen (each
  // message handed to note first).
  void set_questions(SkAddQuestions questions) { questions_ = std::move(questions); }

  // argv[0] is the program name; 0 only when the file is on the floppy in D.
  int run(int argc, const char* const* argv);

  // A line for the host side when nobody sees the screen (Shift-JIS).
  std::function<void(const char*)> note;

 private:
  void show(const char* sjis);
  std::optional<SkAddQuestions> questions_;
};
