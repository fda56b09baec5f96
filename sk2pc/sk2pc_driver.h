// The converter's driver: the command line (drive, SK file name, DOS output
// path, optional output limit), the two modes, the output file with its
// existing-file question, and the conversion loop that writes the decoded
// bytes with the output limit, the repeat suppression and the final 0x1A.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "codetable/code_table.h"
#include "sk2pc/sk_file_reader.h"
#include "sk2pc/sk_text_decoder.h"
#include "skfloppy/commands.h"

inline constexpr int kSk2pcOk = 0;
inline constexpr int kSk2pcFailed = 255;
// The DOS file holds the text up to a sector that could not be read.
inline constexpr int kSk2pcCut = skfloppy::kSk2PcTextCut;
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
void sk2pcConvertLoop(SkTextDecoder& decoder, int64_t limit, Put&& put) {
  constexpr uint16_t kSuppressed = 0xEC93;
  constexpr uint16_t kSuppressEnd = 0xEC94;
  constexpr size_t kRun = 4096;
  uint8_t run[kRun];
  int64_t left = limit;
  bool repeating = false;
  for (;;) {
    if (left > 0) {
      const size_t n = decoder.takePlainRun(run, static_cast<size_t>(std::min<int64_t>(left, kRun)));
      if (n != 0) {
        put(run, n);
        left -= static_cast<int64_t>(n);
        continue;
      }
    }
    const int c = decoder.nextByte();
    if (c == 0x1A || c < 0) return;
    if (c == 0) continue;
    if (isShiftJisLead(static_cast<unsigned>(c))) {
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

// The one-line banner of a run with a wrong number of arguments.
inline constexpr const char* kSk2pcBanner = "TXSK2PC  SK -> DOS text converter  Version 1.0\n";
inline bool sk2pcArgumentsConvert(int argc) { return argc == 4 || argc == 5; }

// The fourth argument: leading blanks, an optional sign, digits; anything
// else ends the number, no digits give 0, values beyond 32 bits are clamped.
int32_t sk2pcParseLimit(const char* text);

// The ten-character SK name of argument 2 (see the driver for the rule).
std::array<char, 10> sk2pcSkName(const char* argument);

// The file-name and extension parts of a DOS path joined with a point.
std::string sk2pcFileNamePart(const std::string& path);

class Sk2pc {
 public:
  // Uses the reader's disk access; the decoder is its own.
  explicit Sk2pc(SkFileReader& reader);

  CodeTable& table() { return table_; }

  // Start-up: loads the table from a DOS path; on failure shows
  // "テーブルファイルがロードできません" and goes on without one.
  bool loadTable(const char* dosPath);

  // Argument check and conversion: the exit code (0 or 255).  argv[0] is
  // the program name.
  int run(int argc, const char* const* argv);

  // A line for the user on the host side (stderr) when nobody can see the
  // screen; Shift-JIS text.  Null: nothing.
  std::function<void(const char*)> note;

 private:
  int convert(bool interactive, int32_t limit, char drive, std::string skName, std::string path);
  bool askForPath(std::string& path);
  void show(const char* sjis);

  SkFileReader& reader_;
  CodeTable table_;
  SkWordSource words_;
  SkTextDecoder decoder_;
};
