// What every verb of skdisk shares: the parsed command line, the output and
// message streams, the one way an image is opened for reading, the one error
// path ("skdisk: IMAGE: ..." and the exit codes), the code table loaded on
// demand, and the writers' way to an image through the disk BIOS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "codetable/code_table.h"
#include "pc98/text/charset.h"
#include "skdisk/image_volume.h"
#include "skdisk/skdisk.h"
#include "skdisk/wording.h"
#include "skfloppy/volume.h"

namespace skdisk {

// The unit the writers reach the image through.
inline constexpr uint8_t kUnit = 0x90;

// The options a verb may be given, as bits of a set.
inline constexpr unsigned kOptLong = 1u << 0;           // -l --long
inline constexpr unsigned kOptJson = 1u << 1;           // --json
inline constexpr unsigned kOptUtf8 = 1u << 2;           // --utf8
inline constexpr unsigned kOptWords = 1u << 3;          // --words
inline constexpr unsigned kOptAll = 1u << 4;            // -a --all
inline constexpr unsigned kOptForce = 1u << 5;          // -f --force
inline constexpr unsigned kOptVolume = 1u << 6;         // -V --volume NAME
inline constexpr unsigned kOptType = 1u << 7;           // -t --type TYPE
inline constexpr unsigned kOptOutput = 1u << 8;         // -o --output DIR
inline constexpr unsigned kOptCount = 1u << 9;          // --count NN
inline constexpr unsigned kOptFlags = 1u << 10;         // --flags KSSF
inline constexpr unsigned kOptDate = 1u << 11;          // --date YYMMDD
inline constexpr unsigned kOptJobs = 1u << 12;          // -j --jobs N
inline constexpr unsigned kOptFilesFrom = 1u << 13;     // --files-from FILE
inline constexpr unsigned kOptTo = 1u << 15;            // --to raw|d88|imd
inline constexpr unsigned kOptNoClobber = 1u << 16;     // -n --no-clobber
inline constexpr unsigned kOptManifest = 1u << 18;      // --manifest FILE
inline constexpr unsigned kOptJsonLines = 1u << 19;     // --jsonl
inline constexpr unsigned kOptEol = 1u << 22;           // --eol lf|crlf
inline constexpr unsigned kOptMap = 1u << 23;           // --map cp932|jis
inline constexpr unsigned kOptKeepAfterEof = 1u << 24;  // --keep-after-eof
inline constexpr unsigned kOptPrune = 1u << 27;         // --prune
inline constexpr unsigned kOptStats = 1u << 28;         // --stats
inline constexpr unsigned kOptLimit = 1u << 29;         // --limit N
inline constexpr unsigned kOptSalvage = 1u << 30;       // --salvage
inline constexpr unsigned kOptDeleted = 1u << 31;       // --deleted
inline constexpr unsigned kOptListen = 1u << 14;        // --listen ADDR:PORT

struct Options {
  std::string verb;
  std::vector<std::string> args;
  bool long_list = false, json = false, utf8 = false, words = false, all = false, force = false;
  std::optional<std::string> table, volume_name, data_type, out_dir, count, flags, date, files_from;
  std::optional<std::string> manifest;
  bool jsonl = false;
  int jobs = 0;
  std::optional<std::string> eol, map;  // as checked: "lf" or "crlf", "cp932" or "jis"
  bool keep_after_eof = false;
  bool out_is_utf8_terminal = false;            // not an option: what main found out
  std::optional<pc98::ImageFormat> format, to;  // the image's container; convert's output's
  bool no_clobber = false;
  bool prune = false, stats = false;
  bool salvage = false, deleted = false;
  std::optional<int64_t> limit;
  // Every -o given, in order: mount's options (comma-separated lists).
  std::vector<std::string> o_lists;
  std::optional<std::string> listen;
  bool help = false, version = false;
  // Each option given, as typed, with its bit.
  std::vector<std::pair<unsigned, std::string>> given;
};

class Cli;

// One verb: its name, its usage line, the options it takes, how many
// arguments it takes, and what runs it.
struct Verb {
  const char* name;
  const char* usage;
  unsigned options;
  size_t min_args;
  size_t max_args;
  int (*run)(Cli& cli);
};

class Cli {
 public:
  Cli(std::ostream& out, std::ostream& err, const Options& options, const Verb& verb)
      : out_(out), err_(err), o_(options), verb_(verb) {}

  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }
  const Options& o() const { return o_; }
  // The image the verb works on (its first argument).
  const std::string& image() const { return o_.args[0]; }

  // "skdisk: TEXT" on err; answers kExitFailed.
  int fail(const std::string& text);
  // The same for a message about the image: "skdisk: IMAGE: TEXT".
  int image_fail(const std::string& text) { return fail(image() + ": " + text); }
  // "skdisk: warning: TEXT" on err.
  void warn(const std::string& text) { err_ << "skdisk: warning: " << visible(text) << "\n"; }
  // A bad command line: the text and a pointer to --help; kExitUsage.
  int usage(const std::string& text);
  // The verb's own usage line as that text.
  int usage() { return usage(std::string("usage: ") + verb_.usage); }

  // Reading: the image parsed and its cylinder 0 read; false after the
  // message when either fails (and its text in *why when given).
  // labels_only: the verb reads the labels alone, so only cylinder 0 need
  // be read off the file.  "-" is an image read from standard input.
  bool open_volume(const std::string& path, ImageVolume& v, bool labels_only = false, std::string* why = nullptr);
  // The image path names parsed, "-" from standard input; false after the
  // message (and its text in *why when given).
  bool load_image(const std::string& path, ImageVolume& v, std::string* why = nullptr);
  // All of standard input; false after the message when it fails.
  bool read_standard_input(std::string* bytes);
  // The UTF-8 form (--eol, --map) of a text that is UTF-8 when utf8 is set;
  // nullopt for Shift-JIS.  False after the message when --eol or --map is
  // given for Shift-JIS text.
  bool text_form(bool utf8, std::optional<pc98::Utf8Style>* form);
  // The code table, loaded at the first call; false after the message.
  bool load_table();
  const CodeTable& table() const { return table_; }
  // An SK name typed by the user; nullopt after the message.
  std::optional<skfloppy::SkName> sk_name(const std::string& host_text);
  // The file slots of image (read from path) that the arguments name, each
  // an SK name or a shell pattern (is_name_pattern); in the order given,
  // a pattern's matches in slot order, each file once.  False after a
  // message for every name that is not on the floppy and every pattern that
  // matches none (*slots then holds the others).
  bool named_slots(skfloppy::IndexImage image, const std::string& path, const std::vector<std::string>& names,
                   std::vector<int>* slots);

  // Writing, through the disk BIOS.
  // True when path is missing or empty, or --force is given; else false
  // with a message saying what the file holds.
  bool may_replace(const std::string& path, const char* verb);
  // Puts the image into the BIOS's drive; must_exist refuses a missing file.
  bool begin_write(const std::string& path, bool must_exist);
  // A failed disk call in words: what the host said when a host error was
  // behind it (a full disk, a read-only file system), else the status.
  std::string disk_error(int status) const;
  // The host error behind the last failed disk call in words ("" when
  // none), with the BIOS's message in brackets.
  std::string host_failure() const;
  // Reads cylinder 0, lets change edit it, and writes it back whole when the
  // change answers 0 (any other answer is the exit code, nothing written).
  int edit(const std::function<int(skfloppy::IndexImage)>& change);
  // Cylinder 0 of the image in the drive, readable, and written back; false
  // after a message naming path.
  bool read_index(const std::string& path, skfloppy::IndexImage image);
  bool write_index(const std::string& path, skfloppy::ConstIndexImage image);

 private:
  std::ostream& out_;
  std::ostream& err_;
  const Options& o_;
  const Verb& verb_;
  CodeTable table_;
  bool table_loaded_ = false;
};

// What skdisk writes into a container's own fields: the volume name
// (Shift-JIS; empty: left as it is) as the D88 disk name and, in an image
// written anew, an IMD header of the date of now and the comment's first
// line naming skdisk and its version.
void describe_container(pc98::DiskImage& image, const std::string& volume_name, bool written_anew);

// Host text (UTF-8) of Shift-JIS read off an image.
std::string host(std::string_view sjis);
// Without its trailing blanks.
std::string trimmed(std::string s);
// The columns a terminal gives UTF-8 text: two for a wide or full-width
// character, one for any other.
size_t display_width(std::string_view utf8);
// utf8 followed by blanks up to columns display columns (for text in a
// column of its own).
std::string padded(std::string_view utf8, size_t columns);
// The flags of a label as KSSF letters, "-" for a cleared one.
std::string attributes(const skfloppy::LabelSlot& slot);

// Whether an argument naming files is a shell pattern (holds * ? or [).
bool is_name_pattern(std::string_view argument);
// A shell pattern as fnmatch(3) takes it (* ? [...], case folded), matched
// against an SK display name in its NAME-EX and its NAME.EX form; a
// character is one UTF-8 sequence, whatever the locale of the process.
bool name_matches(const std::string& pattern, const std::string& name);

}  // namespace skdisk
