// Putting a whole SK file onto a floppy by the rules for adding files, with
// their three questions: a file of the same name (overwrite or another
// name), no free label slot, the floppy full.  The questions are the
// program's hooks; this library asks them and shows nothing.  The data is in memory before
// anything is written, so a file that does not fit is refused before the
// first transfer and the floppy stays exactly as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "skfloppy/volume.h"
#include "skfloppy/writer.h"

// Why an add stopped before the file was on the floppy.
enum class SkAddRefusal {
  kIndexFull,  // no free label slot
  kDiskFull,   // no room after the highest end of data
  kDiskError,  // a transfer failed (with its BIOS status)
};

// How the questions of an add are answered; the program words them.
struct SkAddQuestions {
  // A file of that name exists: true to overwrite it.
  std::function<bool(uint8_t unit)> overwrite;
  // Another name after declining to overwrite; false gives up.
  std::function<bool(skfloppy::SkName* name)> other_name;
  // The add was refused (disk_status is the failed transfer's for
  // kDiskError, 0 otherwise): true to read the floppy again and try once
  // more.
  std::function<bool(uint8_t unit, SkAddRefusal refusal, uint8_t disk_status)> retry;
};

enum class SkAddResult {
  kAdded,
  kGaveUp,     // the user declined or gave up after a message
  kNotSkDisk,  // cylinder 0 cannot be read as an SK floppy
};

// The SK name for a file name typed or given on a command line: letters
// upper-cased, name and extension split at the first "-" or ".", the
// extension cut to two bytes (README.TXT becomes README-TX).  Refused:
// an empty name part, more than eight bytes of it, blanks, control bytes
// and the characters that a DOS path gives a meaning ("\", "/", ":", "*",
// "?", ".", '"', "<", ">", "|").
bool sk_name_from_argument(std::string_view text, skfloppy::SkName* name);

// The data sectors first .. first + count - 1 of unit, 256 bytes each, in
// order; a failed read asks skfloppy's installed retry handler.  false when
// it gave up.
bool sk_read_sectors(uint8_t unit, int first, int count, std::vector<uint8_t>* data);

// Adds data as the file name on unit; name receives the name used (another
// one when the user typed it).
SkAddResult sk_add_file(uint8_t unit, skfloppy::SkName& name, std::span<const uint8_t> data,
                        const SkAddQuestions& questions);
