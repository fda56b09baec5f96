// TXFORMAT, the SK floppy formatter: a form of drive, volume name and data
// type; the logical format writes a fresh cylinder 0, and a floppy that
// does not take it is first formatted track by track in the SK layout
// under a progress bar.  The last choices are kept in TX.ENV.
#pragma once

#include <array>
#include <cstdint>

#include "skfloppy/volume.h"
#include "toolkit/env.h"

struct FormatChoices {
  int drive = 0;                 // 0..7 = A:..H:
  std::array<char, 7> volume{};  // up to 6 bytes, NUL-ended
  int data_type = 0;             // 0..5, skfloppy::kDataTypes
};

class Formatter {
 public:
  Formatter();  // builds the fresh cylinder 0 and turns it into EBCDIC

  // Remembered choices from the record; an index out of range keeps its
  // default, the volume name is taken up to its 6-byte bound.
  void take_settings(const EnvRecord& env);
  void store_settings(EnvRecord& env) const;

  // The form with the current choices as initial values.  true when it was
  // ended with RET and the volume name is valid; the choices then hold the
  // form's values.  A bad name is refused and the form comes back.
  bool run_form();
  // Formats the chosen drive, with every question and message.
  void format();

  const FormatChoices& choices() const { return choices_; }
  void set_choices(const FormatChoices& c) { choices_ = c; }
  // The cylinder 0 written by the last format, in EBCDIC.
  const std::array<uint8_t, skfloppy::kIndexImageBytes>& label_cylinder() const { return template_; }

 private:
  int logical_format(uint8_t unit);
  void physical_format(uint8_t unit);

  FormatChoices choices_;
  std::array<uint8_t, skfloppy::kIndexImageBytes> template_{};
};

// The validator of the volume name field: upper-cases the single-byte
// letters in place; a bad or empty name is told with
// "ボリューム名が間違っています" and answered 0.
int validate_volume_name(char* text);

// The program: loads TX.ENV, repeats form and format until ESC, saves the
// choices and answers the exit code 0.
int txformat_main();
