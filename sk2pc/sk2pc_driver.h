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
#include <string_view>

#include "codetable/code_table.h"
#include "skfloppy/commands.h"
#include "sktext/sk_convert.h"
#include "sktext/sk_file_reader.h"
#include "sktext/sk_text_decoder.h"

inline constexpr int kSk2pcOk = 0;
inline constexpr int kSk2pcFailed = 255;
// The DOS file holds the text up to a sector that could not be read.
inline constexpr int kSk2pcCut = skfloppy::kSk2PcTextCut;
// The one-line banner of a run with a wrong number of arguments.
inline constexpr const char* kSk2pcBanner = "TXSK2PC  SK -> DOS text converter  Version 1.0\n";
inline bool sk2pc_arguments_convert(int argc) { return argc == 4 || argc == 5; }

// The fourth argument: leading blanks, an optional sign, digits; anything
// else ends the number, no digits give 0, values beyond 32 bits are clamped.
int32_t sk2pc_parse_limit(const char* text);

// The ten-character SK name of argument 2 (see the driver for the rule).
std::array<char, 10> sk2pc_sk_name(const char* argument);

// The file-name and extension parts of a DOS path joined with a point.
std::string sk2pc_file_name_part(const std::string& path);

// True when the (upper-cased) output path is TX5's SK work file ("A:\SKTEMP."
// on any drive): the preview, view and edit copy TX5 deletes before each
// run and when it ends.
bool sk2pc_output_is_work_file(const std::string& path);

class Sk2pc {
 public:
  // Uses the reader's disk access; the decoder is its own.
  explicit Sk2pc(SkFileReader& reader);

  CodeTable& table() { return table_; }

  // Start-up: loads the table from a DOS path; on failure shows
  // "テーブルファイルがロードできません" and goes on without one.
  bool load_table(const char* dos_path);
  // The same for the table TX.ENV names (load_configured_table).
  bool load_table(const char* dir, std::string_view name);

  // Argument check and conversion: the exit code (0 or 255).  argv[0] is
  // the program name.
  int run(int argc, const char* const* argv);

  // A line for the user on the host side (stderr) when nobody can see the
  // screen; Shift-JIS text.  Null: nothing.
  std::function<void(const char*)> note;
  // Set for a run nobody watches: without a code table nothing is
  // converted (the text would come out as mark codes unseen) and no output
  // file is made.
  bool table_required = false;
  // Nothing in this run waits for anyone (no terminal to answer a
  // dialog): the image stays locked for reading from the drive check to
  // the end, and its reads need no lock each.
  bool never_waits = false;

 private:
  int convert(bool interactive, int32_t limit, char drive, std::string sk_name, std::string path);
  bool ask_for_path(std::string& path);
  void show(const char* sjis);
  bool table_loaded(bool ok);

  SkFileReader& reader_;
  CodeTable table_;
  SkWordSource words_;
  SkTextDecoder decoder_;
};
