// Putting a whole SK file onto a floppy by the rules for adding files, with
// their three messages: a file of the same name (overwrite or another
// name), no free label slot, the floppy full.  The data is in memory before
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

inline constexpr const char* kSkSameNameMessage =
    "同名のレーベルがあります      ドライブ *: <ESC>レーベル名入力  <RET>上書き";
inline constexpr const char* kSkIndexFullMessage = "索引シリンダがいっぱいです    ドライブ *: <ESC>中止";
inline constexpr const char* kSkDiskFullMessage = "フロッピーがいっぱいです      ドライブ *: <ESC>中止";

// How the questions of an add are answered.  The defaults are the dialogs
// on the message row and a prompt box for another name.
struct SkAddQuestions {
  // A file of that name exists: true to overwrite it.
  std::function<bool(uint8_t unit)> overwrite;
  // Another name after declining to overwrite; false gives up.
  std::function<bool(skfloppy::SkName* name)> other_name;
  // The add was refused or a transfer failed (message with "*" for the
  // drive): true to read the floppy again and try once more.
  std::function<bool(uint8_t unit, const char* message)> retry;
};
SkAddQuestions sk_add_dialogs();
// The same questions, each message also handed to note first (with the
// drive letter in place of "*"): for runs where nobody sees the screen.
SkAddQuestions sk_noted_questions(SkAddQuestions questions, std::function<void(const char*)> note);

// Which refusal of the adding rules a retry message is, for a tool that
// words it in its own language.
enum class SkAddRefusal { kIndexFull, kDiskFull, kOther };
SkAddRefusal sk_add_refusal(const char* message);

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
// order; a failed read offers the retry dialog.  false when the user gave up.
bool sk_read_sectors(uint8_t unit, int first, int count, std::vector<uint8_t>* data);

// Adds data as the file name on unit; name receives the name used (another
// one when the user typed it).
SkAddResult sk_add_file(uint8_t unit, skfloppy::SkName& name, std::span<const uint8_t> data,
                      const SkAddQuestions& questions);
