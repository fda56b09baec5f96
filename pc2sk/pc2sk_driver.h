// TXPC2SK's driver: "PATH D: NAME" puts the Shift-JIS DOS text PATH onto
// the SK floppy in drive D as the SK file NAME, encoded through the code
// table of TX.ENV and added by the rules for adding files.  The text is
// read and encoded whole before the floppy is touched: a text that cannot
// be encoded or does not fit leaves the floppy as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codetable/code_table.h"
#include "sktext/sk_add.h"
#include "sktext/sk_text_encoder.h"

inline constexpr int kPc2skOk = 0;
inline constexpr int kPc2skFailed = 1;
inline constexpr const char* kPc2skBanner = "TXPC2SK  DOS text -> SK converter  Version 1.0\n";

// The message of an encoding failure (Shift-JIS, with the line number).
std::string pc2sk_error_text(const SkEncodeError& error);

class Pc2sk {
 public:
  CodeTable& table() { return table_; }
  // The code table named in TX.ENV, beside it or among the shared files;
  // false when it cannot be loaded.
  bool load_table();
  // The questions of the add; by default the dialogs on the screen (each
  // message handed to note first).
  void set_questions(SkAddQuestions questions) { questions_ = std::move(questions); }

  // argv[0] is the program name; the exit code (0 only when the file is on
  // the floppy).
  int run(int argc, const char* const* argv);

  // A line for the user on the host side when nobody can see the screen
  // (Shift-JIS); null: nothing.
  std::function<void(const char*)> note;

 private:
  void show(const char* sjis);

  CodeTable table_;
  std::optional<SkAddQuestions> questions_;
};

// The whole of a DOS file; false when it cannot be opened or read.
bool pc2sk_read_dos_file(const char* path, std::vector<uint8_t>* bytes);
