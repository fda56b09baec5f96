// The verbs and the command line of skdisk: the help text, the parser of
// options and the table that hands each verb its arguments.
#include "skdisk/skdisk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <getopt.h>

#include "pc98/core/tool_machine.h"
#include "pc98/disk/disk_bios.h"
#include "skdisk/cli.h"
#include "skdisk/verbs/verbs.h"
#include "suite_version.h"

namespace skdisk {

namespace {

// The parser does not read this text: kVerbs and kOptionRows decide what is accepted, so a change
// there has to be repeated here by hand. Adjacent literals join without a separator, which is why
// each line carries its own newline, and a doubled backslash prints as one, as in \x1b.
const char kHelp[] =
    "Usage: skdisk VERB [OPTIONS] ARGS...\n"
    "SK floppy images (raw sector dump, D88, IMD), each known by its content.\n"
    "\n"
    "  info [-a] [--json|--jsonl] IMAGE...\n"
    "                              container, volume name, data type, files, free KB, the\n"
    "                              slots in use (-a: all 71; JSON: always all)\n"
    "  ls [-l] [--json|--jsonl] IMAGE [PATTERN]\n"
    "                              the files; PATTERN: a shell pattern (* ? [...], any case)\n"
    "                              on NAME-EX or NAME.EX, exit 1 when it matches none;\n"
    "                              -l: the volume, each file's update count, attributes\n"
    "                              KSSF, date, size and extent, then the files' count and\n"
    "                              bytes and the free space\n"
    "  cat [--utf8|--words] [--eol E] [--map M] IMAGE NAME...\n"
    "                              the texts as TXSK2PC writes them, without the final 1Ah\n"
    "                              (UTF-8 on a terminal whose locale is UTF-8, else the\n"
    "                              Shift-JIS bytes unless --utf8 is given);\n"
    "                              --words: the files' SK words in hexadecimal\n"
    "  get [-n] [--utf8] [--eol E] [--map M] IMAGE NAME [OUT]\n"
    "                              one file (OUT default: its DOS name; a directory: in it\n"
    "                              by its DOS name; - for stdout); Shift-JIS with the final\n"
    "                              1Ah, or UTF-8 without it\n"
    "  get [-n] [--utf8] [--eol E] [--map M] IMAGE NAME... DIR\n"
    "                              several files into the directory DIR (or - for stdout)\n"
    "  get -a [--utf8] [--eol E] [--map M] IMAGE DIR\n"
    "                              every file into DIR, named by its DOS copy name\n"
    "  put [--utf8] [--eol E] [--map M] [--force] [--keep-after-eof] IMAGE FILE [NAME]\n"
    "                              add a DOS Shift-JIS text (UTF-8 with --utf8) by the rules\n"
    "                              for adding files; NAME default: the file's name as an SK\n"
    "                              name (ch1.txt: CH1-TX); --force replaces a file of that\n"
    "                              name; a TAB becomes blanks to the next stop of eight\n"
    "                              columns; the text ends at its first 1Ah (a warning when\n"
    "                              text follows it); --keep-after-eof: drop only the 1Ah\n"
    "                              bytes; FILE -: standard input (NAME then needed)\n"
    "  put [--utf8] [...] IMAGE FILE FILE...\n"
    "                              several texts, each named by its file (an argument that\n"
    "                              names a host file is a FILE, never the NAME)\n"
    "  cp [--force] SRC NAME... DST\n"
    "                              copy files from the image SRC to the image DST with their\n"
    "                              date, flags and update count; they land all or none\n"
    "  rm IMAGE NAME...            delete labels; the sectors keep the data (TXUNDEL brings\n"
    "                              it back) until a file is added over them: files are\n"
    "                              added after the highest end of data, so only the\n"
    "                              sectors of files deleted at the end of the data are\n"
    "                              used again\n"
    "  ren IMAGE OLD NEW           rename (refused when NEW is on the floppy)\n"
    "  attrib IMAGE NAME [--count NN] [--flags KSSF] [--date YYMMDD]\n"
    "                              show or change update count, the flags 校印小フ\n"
    "                              (letter: set, - or .: cleared) and the date\n"
    "  label IMAGE [-V NAME] [-t TYPE]\n"
    "                              show or change volume name and data type\n"
    "  mkfs [--force] IMAGE [-V NAME] [-t TYPE]\n"
    "                              format a fresh SK floppy (TEXT INJI MULT DTCT FONT H101);\n"
    "                              an IMAGE that exists and is not empty only with --force\n"
    "  fsck [--json|--jsonl] IMAGE...\n"
    "                              check every label; exit 0 only when every volume is clean\n"
    "  convert [--force|-n] [--to FORMAT] IN OUT\n"
    "                              copy between raw, D88 and IMD, every sector kept; an OUT\n"
    "                              that exists and is not empty only with --force; the\n"
    "                              format is --to's, else OUT's extension (.img .raw raw,\n"
    "                              .d88 .d98 D88, .imd IMD), else OUT is refused; a warning\n"
    "                              names what OUT's container cannot keep (marks for raw)\n"
    "  extract -o DIR [OPTION...] IMAGE...\n"
    "                              every file of many images into DIR/IMAGE-NAME/; the\n"
    "                              options: -j N, -n, --utf8, --eol E, --map M,\n"
    "                              --files-from FILE, --manifest FILE;\n"
    "                              --files-from: the images listed in FILE, one a line\n"
    "                              (- reads the list from standard input); --manifest:\n"
    "                              a JSON line for each image and each file (SHA-256,\n"
    "                              sizes, date, fsck, what the conversion could not carry)\n"
    "  ls --deleted [--json] IMAGE\n"
    "                              what undelete can bring back (TXUNDEL's runs): ID (the\n"
    "                              first sector), sectors, size, whether the sectors may\n"
    "                              have been reused, a name that survives, the text's start\n"
    "  undelete [--json] IMAGE ID[=NAME]...\n"
    "                              new labels for those runs, all in one write; NAME\n"
    "                              default: the one TXUNDEL proposes\n"
    "  salvage -o DIR [--utf8] IMAGE\n"
    "                              texts found in the data area by their SK code, labels\n"
    "                              or none, into DIR with a manifest (salvage.jsonl):\n"
    "                              sector range and confidence of each; IMAGE is only read\n"
    "  --salvage                   cat, get, extract: a file with unreadable sectors is\n"
    "                              written all the same, one geta mark (U+3013) for each\n"
    "                              such sector, get's and extract's name ending .partial,\n"
    "                              the manifest's record \"partial\": true\n"
    "  catalog [-j N] [--prune] [--files-from FILE] DB [IMAGE...]\n"
    "                              add the images, their files and texts to the SQLite\n"
    "                              catalogue DB (made when missing); an image catalogued\n"
    "                              before at the same path is read again only when its\n"
    "                              SHA-256 changed; --prune drops the images whose file\n"
    "                              is gone; -j and --files-from as for extract; DB alone\n"
    "                              is made, or brought up to date from an older skdisk\n"
    "  catalog --stats DB          images, files, characters and problems in DB\n"
    "  search [--json|--jsonl] [--limit N] DB QUERY\n"
    "                              the files whose text holds QUERY: image, SK name, date,\n"
    "                              the line's number and the matching line; at most N\n"
    "                              (default 100, 0: all); exit 1 when none matches\n"
    "  mount [-f] [-o OPTIONS] IMAGE DIR\n"
    "                              the floppy's files as a folder at DIR (FUSE), named as\n"
    "                              extract names them, UTF-8 (-o sjis: the DOS text);\n"
    "                              files written there land when closed; -o ro reads\n"
    "                              only; -f stays in the foreground; fusermount3 -u DIR\n"
    "                              unmounts\n"
    "  serve [--listen ADDR:PORT] DB\n"
    "                              the catalogue DB as web pages and JSON, read-only; on\n"
    "                              127.0.0.1:8098 unless --listen names another address\n"
    "                              (:PORT: every IPv4 address); SIGTERM ends it\n"
    "\n"
    "  info, ls, fsck: --json writes JSON (info, fsck: an object, an array of them for\n"
    "  several images; ls: an array of the files), --jsonl one object a line; every\n"
    "  record names its image.  --files-from FILE: the images listed in FILE (ls: then\n"
    "  only a PATTERN follows)\n"
    "\n"
    "  --table FILE                code table (default: the one TX.ENV names, else the\n"
    "                              built-in sample table)\n"
    "  --format FORMAT             read every image as raw, d88 or imd, not by its content\n"
    "                              (an IMD signature, a D88 header giving the file's size, or\n"
    "                              the size of a raw dump); mkfs: the container of a new image\n"
    "                              (else by its extension)\n"
    "  -n, --no-clobber            get, get -a, extract, convert: an output file already\n"
    "                              there is kept (a note on stderr; exit 0)\n"
    "  --help, --version           this text; the program's name and version\n"
    "  --eol lf|crlf               UTF-8 text only: the line end written, CR LF as in the\n"
    "                              DOS text (crlf, the default) or LF\n"
    "  --map cp932|jis             UTF-8 text only: the characters with two Unicode forms\n"
    "                              written as Windows does (cp932, the default: U+FF5E\n"
    "                              U+2225 U+FF0D U+FFE0 U+FFE1 U+FFE2 U+2015) or as JIS X\n"
    "                              0208 (jis: U+301C U+2016 U+2212 U+00A2 U+00A3 U+00AC\n"
    "                              U+2014); put --utf8 reads either form and either line\n"
    "                              end whatever is given, and drops a byte order mark\n"
    "NAME is an SK name such as MANU0001-01 (or MANU0001.01); get, cat, rm and cp also\n"
    "take a shell pattern as ls does, each file once.\n"
    "Text output shows each control character of a name or label as \\xHH (ESC: \\x1b).\n"
    "get, get -a and extract give each file its label's date (YYMMDD) as the time of\n"
    "last change, 00:00 local time; YY 80-99 is 1980-1999, 00-79 is 2000-2079.  A label\n"
    "whose date is no date leaves the time of writing.\n"
    "An IMAGE or IN of - is read from standard input by the reading verbs and\n"
    "convert; convert's OUT of - (with --to) and get's OUT of - are standard output.\n"
    "UTF-8 is lossless: a Shift-JIS byte or pair with no Unicode character (the\n"
    "converter's mark codes, external characters) is written as U+F0000 plus its\n"
    "code (pair HHLL: U+FHHLL, byte XX: U+F00XX); put --utf8 turns it back.\n"
    "Exit codes: 0 done, 1 failed (fsck: problems found), 2 bad command line.\n";

// The largest size_t, which no argument count can exceed, so the upper check in dispatch never
// refuses a verb that has it as its maximum.
constexpr size_t kAnyNumber = std::numeric_limits<size_t>::max();

// A row holds the verb's name, its usage text, the bits of the options it takes, the least and
// greatest number of arguments after the verb, and the function to run. dispatch checks options
// and count first, so run_ren is reached from there with exactly three arguments. The verbs with a
// minimum of 0 all take --files-from, which can supply the images instead. The first row also
// fills the verb's place in a Cli when no verb is known, so the table must not be empty.
constexpr std::array kVerbs = {
    Verb{"info", "skdisk info [-a] [--json|--jsonl] [--files-from FILE] IMAGE...",
         kOptAll | kOptJson | kOptJsonLines | kOptFilesFrom, 0, kAnyNumber, run_info},
    Verb{"ls",
         "skdisk ls [-l] [--json|--jsonl] IMAGE [PATTERN] | ls ... --files-from FILE [PATTERN] | "
         "ls --deleted [--json] IMAGE",
         kOptLong | kOptJson | kOptJsonLines | kOptFilesFrom | kOptDeleted, 0, 2, run_ls},
    Verb{"cat", "skdisk cat [--utf8|--words] [--salvage] [--eol E] [--map M] IMAGE NAME...",
         kOptUtf8 | kOptWords | kOptEol | kOptMap | kOptSalvage, 2, kAnyNumber, run_cat},
    Verb{"get",
         "skdisk get [-n] [--utf8] [--salvage] [--eol E] [--map M] IMAGE NAME [OUT] | get [...] IMAGE NAME... DIR | "
         "get -a [...] IMAGE DIR",
         kOptUtf8 | kOptAll | kOptEol | kOptMap | kOptNoClobber | kOptSalvage, 2, kAnyNumber, run_get},
    Verb{"undelete", "skdisk undelete [--json] IMAGE ID[=NAME]...", kOptJson, 2, kAnyNumber, run_undelete},
    Verb{"salvage", "skdisk salvage -o DIR [--utf8] [--eol E] [--map M] IMAGE",
         kOptOutput | kOptUtf8 | kOptEol | kOptMap, 1, 1, run_salvage},
    Verb{"put",
         "skdisk put [--utf8] [--eol E] [--map M] [--force] [--keep-after-eof] IMAGE FILE [NAME] | put [...] IMAGE "
         "FILE...",
         kOptUtf8 | kOptForce | kOptEol | kOptMap | kOptKeepAfterEof, 2, kAnyNumber, run_put},
    Verb{"rm", "skdisk rm IMAGE NAME...", 0, 2, kAnyNumber, run_rm},
    Verb{"ren", "skdisk ren IMAGE OLD NEW", 0, 3, 3, run_ren},
    Verb{"attrib", "skdisk attrib IMAGE NAME [--count NN] [--flags KSSF] [--date YYMMDD]",
         kOptCount | kOptFlags | kOptDate, 2, 2, run_attrib},
    Verb{"label", "skdisk label IMAGE [-V NAME] [-t TYPE]", kOptVolume | kOptType, 1, 1, run_label},
    Verb{"cp", "skdisk cp [--force] SRC NAME... DST", kOptForce, 3, kAnyNumber, run_cp},
    Verb{"mkfs", "skdisk mkfs [--force] IMAGE [-V NAME] [-t TYPE]", kOptForce | kOptVolume | kOptType, 1, 1, run_mkfs},
    Verb{"fsck", "skdisk fsck [--json|--jsonl] [--files-from FILE] IMAGE...", kOptJson | kOptJsonLines | kOptFilesFrom,
         0, kAnyNumber, run_fsck},
    Verb{"convert", "skdisk convert [--force|-n] [--to FORMAT] IN OUT", kOptForce | kOptTo | kOptNoClobber, 2, 2,
         run_convert},
    Verb{"extract",
         "skdisk extract -o DIR [-j N] [-n] [--utf8] [--eol E] [--map M] [--files-from FILE] [--manifest FILE] "
         "IMAGE...",
         kOptOutput | kOptJobs | kOptUtf8 | kOptFilesFrom | kOptEol | kOptMap | kOptManifest | kOptNoClobber |
             kOptSalvage,
         0, kAnyNumber, run_extract},
    Verb{"catalog", "skdisk catalog [-j N] [--prune] [--files-from FILE] DB [IMAGE...] | catalog --stats DB",
         kOptJobs | kOptFilesFrom | kOptPrune | kOptStats, 1, kAnyNumber, run_catalog},
    Verb{"search", "skdisk search [--json|--jsonl] [--limit N] DB QUERY", kOptJson | kOptJsonLines | kOptLimit, 2, 2,
         run_search},
    Verb{"mount", "skdisk mount [-f] [-o OPTIONS] IMAGE DIR", kOptForce | kOptOutput, 2, 2, run_mount},
    Verb{"serve", "skdisk serve [--listen ADDR:PORT] DB", kOptListen, 1, 1, run_serve},
};

// Thrown while the command line is parsed, also by the value checks that the option rows call.
// dispatch catches it around parse_command_line alone, so code that runs after the parsing, such
// as a verb, cannot rely on that handler.
struct UsageError {
  std::string text;
};

// An empty string passes, because all_of finds nothing to object to; callers that need a number
// test for empty themselves. A sign, a blank or a decimal point fails.
bool all_digits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts 1 to 999. The order of the tests matters: std::stoi throws its own exceptions on text
// without digits or on a number too large, and dispatch does not catch those, so length and digits
// are settled first. "007" gives 7, "000" fails the last test, and "1000" is refused for its
// length.
int jobs_of(const std::string& n) {
  if (n.empty() || n.size() > 3 || !all_digits(n) || std::stoi(n) < 1)
    throw UsageError{"-j needs a number of jobs from 1"};
  return std::stoi(n);
}

// value when it is one of the choices, else a usage error.
std::string one_of(const std::string& value, const char* option, std::initializer_list<const char*> choices) {
  // Collects the choices that did not match, for the message. With --eol cr it grows from "lf" to
  // "lf or crlf", and the error reads "--eol takes lf or crlf". The comparison is exact, so LF in
  // capitals is refused too.
  std::string listed;
  for (const char* c : choices) {
    if (value == c) return value;
    listed += (listed.empty() ? "" : " or ") + std::string(c);
  }
  throw UsageError{std::string(option) + " takes " + listed};
}

// Either stores one of the two words or throws and leaves o.eol as it was, so code that reads a
// value set here need not expect a third spelling.
void store_eol(Options& o, const std::string& v) { o.eol = one_of(v, "--eol", {"lf", "crlf"}); }
void store_map(Options& o, const std::string& v) { o.map = one_of(v, "--map", {"cp932", "jis"}); }
void store_keep_after_eof(Options& o, const std::string&) { o.keep_after_eof = true; }

// Turns the word of --format or --to into a format while the line is still being parsed, so a
// wrong word ends the run before any verb starts. The check has to come before the dereference, as
// an unknown word leaves nothing to dereference.
pc98::ImageFormat format_of(const std::string& word) {
  const auto format = pc98::image_format_from_word(word);
  if (!format) throw UsageError{"\"" + word + "\" is no image format (raw, d88 or imd)"};
  return *format;
}

// Accepts 0 to 999999999. Nine digits always fit, so std::stoll cannot overflow here, and "-5"
// already fails on its sign. Zero is returned as it stands and is left for the search to take as
// no limit.
int64_t limit_of(const std::string& n) {
  if (n.empty() || n.size() > 9 || !all_digits(n)) throw UsageError{"--limit needs a number of matches (0: all)"};
  return std::stoll(n);
}

// One option of the command line: its long name, its short letter (0: none),
// its bit in a verb's set (0: every verb takes it) and where its value goes;
// a flag's store is called with an empty value.
struct OptionRow {
  // Written without the dashes. getopt_long's table keeps this pointer rather than a copy, so the
  // name has to outlive the scan, as a literal does.
  const char* long_name;
  char short_name;
  // A value is required or impossible, never optional. getopt_long takes the next word as the
  // value even when it begins with a dash: --table --json sets the table to "--json" and leaves
  // JSON off.
  bool takes_value;
  // An option whose bit is zero is not entered in o.given, and this is how it escapes the check
  // against the verb's set in dispatch.
  unsigned bit;
  // A plain function pointer, so the lambdas in the table can capture nothing. A store may throw
  // UsageError for a value it does not accept.
  void (*store)(Options& o, const std::string& value);
};

// A row's place gives its long option's code, worked out afresh on each parse, so rows may be
// moved. Names and letters must stay unique, since a lookup by letter stops at the first match. A
// new option needs a row here and, unless its bit is zero, that bit in each verb that takes it.
// getopt_long also accepts a long name cut short while it fits one row: --lim means limit, but
// --li fits listen as well and is refused. A new name can therefore break an abbreviation that
// worked before.
constexpr std::array kOptionRows = {
    OptionRow{"long", 'l', false, kOptLong, [](Options& o, const std::string&) { o.long_list = true; }},
    OptionRow{"json", 0, false, kOptJson, [](Options& o, const std::string&) { o.json = true; }},
    OptionRow{"utf8", 0, false, kOptUtf8, [](Options& o, const std::string&) { o.utf8 = true; }},
    OptionRow{"words", 0, false, kOptWords, [](Options& o, const std::string&) { o.words = true; }},
    OptionRow{"all", 'a', false, kOptAll, [](Options& o, const std::string&) { o.all = true; }},
    OptionRow{"force", 'f', false, kOptForce, [](Options& o, const std::string&) { o.force = true; }},
    OptionRow{"table", 0, true, 0, [](Options& o, const std::string& v) { o.table = v; }},
    OptionRow{"volume", 'V', true, kOptVolume, [](Options& o, const std::string& v) { o.volume_name = v; }},
    OptionRow{"type", 't', true, kOptType, [](Options& o, const std::string& v) { o.data_type = v; }},
    OptionRow{"output", 'o', true, kOptOutput,
              [](Options& o, const std::string& v) {
                // Of several -o the last one stays in out_dir, while o_lists keeps them all in
                // order: after -o ro -o sjis, out_dir is "sjis" and o_lists holds both. mount
                // takes -o through this same row, as it takes -f through the one of --force.
                o.out_dir = v;
                o.o_lists.push_back(v);
              }},
    OptionRow{"count", 0, true, kOptCount, [](Options& o, const std::string& v) { o.count = v; }},
    OptionRow{"flags", 0, true, kOptFlags, [](Options& o, const std::string& v) { o.flags = v; }},
    OptionRow{"date", 0, true, kOptDate, [](Options& o, const std::string& v) { o.date = v; }},
    OptionRow{"jobs", 'j', true, kOptJobs, [](Options& o, const std::string& v) { o.jobs = jobs_of(v); }},
    OptionRow{"files-from", 0, true, kOptFilesFrom, [](Options& o, const std::string& v) { o.files_from = v; }},
    OptionRow{"eol", 0, true, kOptEol, store_eol},
    OptionRow{"map", 0, true, kOptMap, store_map},
    OptionRow{"keep-after-eof", 0, false, kOptKeepAfterEof, store_keep_after_eof},
    OptionRow{"prune", 0, false, kOptPrune, [](Options& o, const std::string&) { o.prune = true; }},
    OptionRow{"stats", 0, false, kOptStats, [](Options& o, const std::string&) { o.stats = true; }},
    OptionRow{"limit", 0, true, kOptLimit, [](Options& o, const std::string& v) { o.limit = limit_of(v); }},
    OptionRow{"listen", 0, true, kOptListen, [](Options& o, const std::string& v) { o.listen = v; }},
    OptionRow{"help", 'h', false, 0, [](Options& o, const std::string&) { o.help = true; }},
    OptionRow{"manifest", 0, true, kOptManifest, [](Options& o, const std::string& v) { o.manifest = v; }},
    OptionRow{"jsonl", 0, false, kOptJsonLines, [](Options& o, const std::string&) { o.jsonl = true; }},
    OptionRow{"format", 0, true, 0, [](Options& o, const std::string& v) { o.format = format_of(v); }},
    OptionRow{"to", 0, true, kOptTo, [](Options& o, const std::string& v) { o.to = format_of(v); }},
    OptionRow{"version", 0, false, 0, [](Options& o, const std::string&) { o.version = true; }},
    OptionRow{"no-clobber", 'n', false, kOptNoClobber, [](Options& o, const std::string&) { o.no_clobber = true; }},
    OptionRow{"salvage", 0, false, kOptSalvage, [](Options& o, const std::string&) { o.salvage = true; }},
    OptionRow{"deleted", 0, false, kOptDeleted, [](Options& o, const std::string&) { o.deleted = true; }},
};

// The words after the program name, by getopt_long's rules: options may
// stand anywhere, long ones as --opt value or --opt=value, short ones
// bundled (-la) or with their value attached (-j4); "--" ends the options
// and "-" is an argument.  The first argument is the verb.
Options parse_command_line(const std::vector<std::string>& args) {
  // Grows to ":lafV:t:o:j:hn" from the rows that have a letter; a colon after a letter means that
  // it takes a value.
  std::string short_options = ":";  // ':' answers a missing value apart from an unknown option
  std::vector<option> long_options;
  for (const OptionRow& row : kOptionRows) {
    // row has to be a reference to the element itself: its address gives the index, and the
    // address of a copy would not.
    const int index = static_cast<int>(&row - kOptionRows.data());
    // Codes from 1000 lie above every character, so the code alone tells which form was typed:
    // --long answers 1000 and -l answers 108, though both belong to the first row. With a null
    // flag pointer getopt_long returns this code instead of storing it.
    long_options.push_back({row.long_name, row.takes_value ? required_argument : no_argument, nullptr, 1000 + index});
    if (row.short_name) {
      short_options += row.short_name;
      if (row.takes_value) short_options += ':';
    }
  }
  // getopt_long finds the end of the table by this entry of zeros and would read past the vector
  // without it.
  long_options.push_back({nullptr, 0, nullptr, 0});

  // getopt_long starts at argv[1], so a program name must fill argv[0], or the first real word
  // would be skipped. The words are copied because it wants pointers to writable characters, which
  // the const args cannot give.
  std::vector<std::string> words = {"skdisk"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so words must not grow or change from here until
  // the arguments have been copied out below. w has to be a reference for the same reason.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // Counted from words, since argv also holds the closing null pointer: for ls -l, argc is 3 and
  // argv has four entries.
  const int argc = static_cast<int>(words.size());

  // Finds the row for either kind of code. Rows without a letter hold 0 and would match a code of
  // 0, but getopt_long returns 0 only for entries with a flag pointer, and the table built above
  // has none.
  auto spec_of = [&](int code) -> const OptionRow* {
    if (code >= 1000) return &kOptionRows[code - 1000];
    for (const OptionRow& row : kOptionRows)
      if (row.short_name == code) return &row;
    return nullptr;
  };
  // The option as the user typed it, for messages.
  auto typed = [&](const OptionRow& row, int code) {
    // A long option that was cut short appears under its full name: --out gives "--output".
    return code >= 1000 ? std::string("--") + row.long_name : std::string("-") + row.short_name;
  };

  Options o;
  // Zero makes glibc set up its hidden scanning state anew, which 1 would not do in every case.
  // This state and optind are global to the process, so two threads must not parse at the same
  // time.
  optind = 0;  // a fresh scan (run is called more than once in a process)
  // Keeps getopt_long from printing its own messages to stderr; the errors travel as UsageError
  // and reach the caller's err stream instead.
  opterr = 0;
  int code;
  while ((code = getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), nullptr)) != -1) {
    if (code == '?') {
      // optopt tells the cases apart. It is 0 for a long name that is unknown or fits several
      // rows, 1000 or more for a known flag that was given a value, and otherwise the letter that
      // no row has.
      if (optopt >= 1000 || optopt == 0) {
        // The scan has already moved past the faulty word, so it stands just before optind.
        std::string word = argv[optind - 1];
        // --name=value given to a flag: getopt names no option.
        if (optopt >= 1000 && word.find('=') != std::string::npos)
          throw UsageError{"option --" + std::string(kOptionRows[optopt - 1000].long_name) + " takes no value"};
        // Only the name is shown: --foo=3 is reported as "unknown option --foo". Without an equals
        // sign find returns npos, and substr then keeps the whole word.
        throw UsageError{"unknown option " + word.substr(0, word.find('='))};
      }
      // Only the letter is named, because the word may bundle it with valid ones: -lx is reported
      // as "unknown option -x".
      throw UsageError{std::string("unknown option -") + static_cast<char>(optopt)};
    }
    if (code == ':') {
      // For a missing value optopt holds the code of the option, in either form, so the same
      // lookup serves: a line that ends in -j gives "option -j needs a value".
      const OptionRow* row = spec_of(optopt);
      throw UsageError{"option " + (row ? typed(*row, optopt) : std::string(argv[optind - 1])) + " needs a value"};
    }
    const OptionRow* row = spec_of(code);
    if (!row) throw UsageError{"unknown option"};
    // Whether the verb takes the option cannot be judged yet, since options may come before it, as
    // in --json ls. The bit is noted with the spelling for the message, and dispatch compares it
    // once the verb is known.
    if (row->bit) o.given.emplace_back(row->bit, typed(*row, code));
    // optarg is null for a flag, and a std::string must not be built from a null pointer, hence
    // the empty text.
    row->store(o, optarg ? optarg : "");
  }
  // By now getopt_long has moved the words that are no options behind the others, keeping their
  // order, and optind marks the first. From ls a.img -l this leaves ls as the verb and a.img as
  // its one argument.
  for (int i = optind; i < argc; ++i) {
    if (o.verb.empty())
      o.verb = argv[i];
    else
      o.args.emplace_back(argv[i]);
  }
  return o;
}

// The name has to match exactly, capitals included. The result points into the constant table and
// so stays valid; an empty name gives nullptr like an unknown one.
const Verb* find_verb(const std::string& name) {
  for (const Verb& v : kVerbs)
    if (name == v.name) return &v;
  return nullptr;
}

// Goes from the parsed line to the verb in a fixed order: help and version, the machine, the
// verb's name, its options, the number of its arguments, then the run. The first complaint ends
// it, so a verb starts only when everything before it has passed.
int dispatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool out_is_utf8_terminal) {
  Options o;
  try {
    o = parse_command_line(args);
  } catch (const UsageError& e) {
    // The parser threw before anything was assigned to o, so the Cli gets default options, and the
    // first row of the table because no verb is known yet.
    return Cli(out, err, o, kVerbs[0]).usage(e.text);
  }
  // Set after the parsing, because the assignment of the parsed options replaces the whole object.
  o.out_is_utf8_terminal = out_is_utf8_terminal;
  // Tested before the verb is looked up, so --help answers even with a missing or unknown verb. An
  // error in the parsing still comes first, and with both flags given the help text wins over the
  // version.
  if (o.help) {
    out << kHelp;
    return kExitOk;
  }
  if (o.version) {
    // SUITE_VERSION has to be a string literal, as it is joined with its neighbours at compile
    // time.
    out << "skdisk " SUITE_VERSION "\n";
    return kExitOk;
  }
  // The converter's reader touches the machine (the graphics page port),
  // so a verb runs on one; writers boot it again with their drive map.  The
  // answers above need none.
  pc98::boot_tool(pc98::DriveMap{});
  const Verb* verb = find_verb(o.verb);
  // The Cli is needed for the messages below even when no verb was found; the first row then fills
  // the place, and the next two lines return before anything could run with it.
  Cli cli(out, err, o, verb ? *verb : kVerbs[0]);
  // find_verb returns nullptr for an empty name as well, so this test comes first; otherwise the
  // message would be "unknown verb" with nothing after it.
  if (o.verb.empty()) return cli.usage("no verb given");
  if (!verb) return cli.usage("unknown verb " + o.verb);
  // Goes through the options in the order they were typed and names the first that does not fit:
  // rm --json --force ends with "rm takes no option --json".
  for (const auto& [bit, typed] : o.given)
    if ((verb->options & bit) == 0) return cli.usage(std::string(verb->name) + " takes no option " + typed);
  // The verb itself is not counted: ren a.img OLD has two arguments where three are needed and
  // gets the usage. This check is what lets a verb index its arguments up to its minimum.
  if (o.args.size() < verb->min_args || o.args.size() > verb->max_args) return cli.usage();
  return verb->run(cli);
}

}  // namespace

// Runs one command line and returns its exit code. The journal's notice goes to err as a warning
// and leaves the code alone; only output that could not be written replaces it.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool out_is_utf8_terminal) {
  const int code = dispatch(args, out, err, out_is_utf8_terminal);
  // A change kept in the image's journal for a host error: it has been
  // made, and the next use of the image completes it.
  if (!pc98::disk_last_notice().empty()) err << "skdisk: warning: " << pc98::disk_last_notice() << "\n";
  // A result that never reached its reader is no result.
  if (!out.flush()) {
    // Buffered output may fail only at the flush, for instance on a full disk, and a stream that
    // failed earlier is still marked as failed here. Either way the code becomes kExitFailed, even
    // if the verb itself succeeded.
    err << "skdisk: the output cannot be written\n";
    return kExitFailed;
  }
  return code;
}

// The same text that --help prints, in static storage: the caller must not free it.
const char* help_text() { return kHelp; }

}  // namespace skdisk
