// The verbs and the command line of skdisk: the help text, the parser of
// options and the table that hands each verb its arguments.
#include "skdisk/skdisk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <getopt.h>

#include "pc98/core/tool_machine.h"
#include "pc98/disk/disk_bios.h"
#include "skdisk/cli.h"
#include "skdisk/verbs/verbs.h"

namespace skdisk {

namespace {

const char kHelp[] =
    "Usage: skdisk VERB [OPTIONS] ARGS...\n"
    "SK floppy images (raw sector dump, .d88/.d98 D88, .imd IMD by extension).\n"
    "\n"
    "  info IMAGE                  container, volume name, data type, files, free KB, slots\n"
    "  ls [-l] [--json] IMAGE [PATTERN]\n"
    "                              the files (PATTERN with * and ?); -l: update count,\n"
    "                              attributes KSSF, date, size, extent\n"
    "  cat [--utf8|--words] IMAGE NAME\n"
    "                              the text as TXSK2PC writes it, without the final 1Ah;\n"
    "                              --words: the file's SK words in hexadecimal\n"
    "  get [--utf8] IMAGE NAME [OUT]\n"
    "                              one file (OUT default: its DOS name, - for stdout);\n"
    "                              Shift-JIS with the final 1Ah, or UTF-8 without it\n"
    "  get -a [--utf8] IMAGE DIR   every file into DIR, named by its DOS copy name\n"
    "  put [--utf8] [--force] IMAGE FILE [NAME]\n"
    "                              add a DOS Shift-JIS text (UTF-8 with --utf8) by the rules\n"
    "                              for adding files; --force replaces a file of that name;\n"
    "                              a TAB becomes blanks to the next stop of eight columns\n"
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
    "  fsck IMAGE                  check every label; exit 0 only for a clean volume\n"
    "  convert [--force] IN OUT    copy between raw, D88 and IMD, every sector kept; an OUT\n"
    "                              that exists and is not empty only with --force\n"
    "  extract -o DIR [-j N] [--utf8] [--files-from FILE] IMAGE...\n"
    "                              every file of many images into DIR/IMAGE-NAME/;\n"
    "                              --files-from: the images listed in FILE, one a line\n"
    "                              (- reads the list from standard input)\n"
    "  catalog [-j N] [--prune] [--files-from FILE] DB [IMAGE...]\n"
    "                              add the images, their files and texts to the SQLite\n"
    "                              catalogue DB (made when missing); an image catalogued\n"
    "                              before at the same path is read again only when its\n"
    "                              SHA-256 changed; --prune drops the images whose file\n"
    "                              is gone; -j and --files-from as for extract; DB alone\n"
    "                              is made, or brought up to date from an older skdisk\n"
    "  catalog --stats DB          images, files, characters and problems in DB\n"
    "  search [--json] [--limit N] DB QUERY\n"
    "                              the files whose text holds QUERY: image, SK name, date\n"
    "                              and the matching line; at most N (default 100, 0: all)\n"
    "\n"
    "  --table FILE                code table (default: the one TX.ENV names, else the\n"
    "                              built-in sample table)\n"
    "  --help, --version           this text; the program's name and version\n"
    "NAME is an SK name such as MANU0001-01 (or MANU0001.01).\n"
    "UTF-8 is lossless: a Shift-JIS byte or pair with no Unicode character (the\n"
    "converter's mark codes, external characters) is written as U+F0000 plus its\n"
    "code (pair HHLL: U+FHHLL, byte XX: U+F00XX); put --utf8 turns it back.\n"
    "Exit codes: 0 done, 1 failed (fsck: problems found), 2 bad command line.\n";

constexpr size_t kAnyNumber = std::numeric_limits<size_t>::max();

constexpr std::array kVerbs = {
    Verb{"info", "skdisk info IMAGE", 0, 1, 1, run_info},
    Verb{"ls", "skdisk ls [-l] [--json] IMAGE [PATTERN]", kOptLong | kOptJson, 1, 2, run_ls},
    Verb{"cat", "skdisk cat [--utf8|--words] IMAGE NAME", kOptUtf8 | kOptWords, 2, 2, run_cat},
    Verb{"get", "skdisk get IMAGE NAME [OUT] | get -a IMAGE DIR", kOptUtf8 | kOptAll, 2, 3, run_get},
    Verb{"put", "skdisk put [--utf8] [--force] IMAGE FILE [NAME]", kOptUtf8 | kOptForce, 2, 3, run_put},
    Verb{"rm", "skdisk rm IMAGE NAME...", 0, 2, kAnyNumber, run_rm},
    Verb{"ren", "skdisk ren IMAGE OLD NEW", 0, 3, 3, run_ren},
    Verb{"attrib", "skdisk attrib IMAGE NAME [--count NN] [--flags KSSF] [--date YYMMDD]",
         kOptCount | kOptFlags | kOptDate, 2, 2, run_attrib},
    Verb{"label", "skdisk label IMAGE [-V NAME] [-t TYPE]", kOptVolume | kOptType, 1, 1, run_label},
    Verb{"mkfs", "skdisk mkfs [--force] IMAGE [-V NAME] [-t TYPE]", kOptForce | kOptVolume | kOptType, 1, 1,
         run_mkfs},
    Verb{"fsck", "skdisk fsck IMAGE", 0, 1, 1, run_fsck},
    Verb{"convert", "skdisk convert [--force] IN OUT", kOptForce, 2, 2, run_convert},
    Verb{"extract", "skdisk extract -o DIR [-j N] [--utf8] [--files-from FILE] IMAGE...",
         kOptOutput | kOptJobs | kOptUtf8 | kOptFilesFrom, 0, kAnyNumber, run_extract},
    Verb{"catalog", "skdisk catalog [-j N] [--prune] [--files-from FILE] DB [IMAGE...] | catalog --stats DB",
         kOptJobs | kOptFilesFrom | kOptPrune | kOptStats, 1, kAnyNumber, run_catalog},
    Verb{"search", "skdisk search [--json] [--limit N] DB QUERY", kOptJson | kOptLimit, 2, 2, run_search},
};

struct UsageError {
  std::string text;
};

bool all_digits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int jobs_of(const std::string& n) {
  if (n.empty() || n.size() > 3 || !all_digits(n) || std::stoi(n) < 1)
    throw UsageError{"-j needs a number of jobs from 1"};
  return std::stoi(n);
}

int64_t limit_of(const std::string& n) {
  if (n.empty() || n.size() > 9 || !all_digits(n)) throw UsageError{"--limit needs a number of matches (0: all)"};
  return std::stoll(n);
}

// One option of the command line: its long name, its short letter (0: none),
// its bit in a verb's set (0: every verb takes it) and where its value goes;
// a flag's store is called with an empty value.
struct OptionSpec {
  const char* long_name;
  char short_name;
  bool takes_value;
  unsigned bit;
  void (*store)(Options& o, const std::string& value);
};

constexpr std::array kOptionSpecs = {
    OptionSpec{"long", 'l', false, kOptLong, [](Options& o, const std::string&) { o.long_list = true; }},
    OptionSpec{"json", 0, false, kOptJson, [](Options& o, const std::string&) { o.json = true; }},
    OptionSpec{"utf8", 0, false, kOptUtf8, [](Options& o, const std::string&) { o.utf8 = true; }},
    OptionSpec{"words", 0, false, kOptWords, [](Options& o, const std::string&) { o.words = true; }},
    OptionSpec{"all", 'a', false, kOptAll, [](Options& o, const std::string&) { o.all = true; }},
    OptionSpec{"force", 'f', false, kOptForce, [](Options& o, const std::string&) { o.force = true; }},
    OptionSpec{"table", 0, true, 0, [](Options& o, const std::string& v) { o.table = v; }},
    OptionSpec{"volume", 'V', true, kOptVolume, [](Options& o, const std::string& v) { o.volume_name = v; }},
    OptionSpec{"type", 't', true, kOptType, [](Options& o, const std::string& v) { o.data_type = v; }},
    OptionSpec{"output", 'o', true, kOptOutput, [](Options& o, const std::string& v) { o.out_dir = v; }},
    OptionSpec{"count", 0, true, kOptCount, [](Options& o, const std::string& v) { o.count = v; }},
    OptionSpec{"flags", 0, true, kOptFlags, [](Options& o, const std::string& v) { o.flags = v; }},
    OptionSpec{"date", 0, true, kOptDate, [](Options& o, const std::string& v) { o.date = v; }},
    OptionSpec{"jobs", 'j', true, kOptJobs, [](Options& o, const std::string& v) { o.jobs = jobs_of(v); }},
    OptionSpec{"files-from", 0, true, kOptFilesFrom, [](Options& o, const std::string& v) { o.files_from = v; }},
    OptionSpec{"prune", 0, false, kOptPrune, [](Options& o, const std::string&) { o.prune = true; }},
    OptionSpec{"stats", 0, false, kOptStats, [](Options& o, const std::string&) { o.stats = true; }},
    OptionSpec{"limit", 0, true, kOptLimit, [](Options& o, const std::string& v) { o.limit = limit_of(v); }},
    OptionSpec{"help", 'h', false, 0, [](Options& o, const std::string&) { o.help = true; }},
};

// The words after the program name, by getopt_long's rules: options may
// stand anywhere, long ones as --opt value or --opt=value, short ones
// bundled (-la) or with their value attached (-j4); "--" ends the options
// and "-" is an argument.  The first argument is the verb.
Options parse_command_line(const std::vector<std::string>& args) {
  std::string short_options = ":";  // ':' answers a missing value apart from an unknown option
  std::vector<option> long_options;
  for (const OptionSpec& spec : kOptionSpecs) {
    const int index = static_cast<int>(&spec - kOptionSpecs.data());
    long_options.push_back({spec.long_name, spec.takes_value ? required_argument : no_argument, nullptr,
                            1000 + index});
    if (spec.short_name) {
      short_options += spec.short_name;
      if (spec.takes_value) short_options += ':';
    }
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  std::vector<std::string> words = {"skdisk"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  auto spec_of = [&](int code) -> const OptionSpec* {
    if (code >= 1000) return &kOptionSpecs[code - 1000];
    for (const OptionSpec& spec : kOptionSpecs)
      if (spec.short_name == code) return &spec;
    return nullptr;
  };
  // The option as the user typed it, for messages.
  auto typed = [&](const OptionSpec& spec, int code) {
    return code >= 1000 ? std::string("--") + spec.long_name : std::string("-") + spec.short_name;
  };

  Options o;
  optind = 0;  // a fresh scan (run is called more than once in a process)
  opterr = 0;
  int code;
  while ((code = getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), nullptr)) != -1) {
    if (code == '?') {
      if (optopt >= 1000 || optopt == 0) {
        std::string word = argv[optind - 1];
        // --name=value given to a flag: getopt names no option.
        if (optopt >= 1000 && word.find('=') != std::string::npos)
          throw UsageError{"option --" + std::string(kOptionSpecs[optopt - 1000].long_name) + " takes no value"};
        throw UsageError{"unknown option " + word.substr(0, word.find('='))};
      }
      throw UsageError{std::string("unknown option -") + static_cast<char>(optopt)};
    }
    if (code == ':') {
      const OptionSpec* spec = spec_of(optopt);
      throw UsageError{"option " + (spec ? typed(*spec, optopt) : std::string(argv[optind - 1])) +
                       " needs a value"};
    }
    const OptionSpec* spec = spec_of(code);
    if (!spec) throw UsageError{"unknown option"};
    if (spec->bit) o.given.emplace_back(spec->bit, typed(*spec, code));
    spec->store(o, optarg ? optarg : "");
  }
  for (int i = optind; i < argc; ++i) {
    if (o.verb.empty()) o.verb = argv[i];
    else o.args.emplace_back(argv[i]);
  }
  return o;
}

const Verb* find_verb(const std::string& name) {
  for (const Verb& v : kVerbs)
    if (name == v.name) return &v;
  return nullptr;
}

int dispatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  try {
    o = parse_command_line(args);
  } catch (const UsageError& e) {
    return Cli(out, err, o, kVerbs[0]).usage(e.text);
  }
  if (o.help) {
    out << kHelp;
    return kExitOk;
  }
  const Verb* verb = find_verb(o.verb);
  Cli cli(out, err, o, verb ? *verb : kVerbs[0]);
  if (o.verb.empty()) return cli.usage("no verb given");
  if (!verb) return cli.usage("unknown verb " + o.verb);
  for (const auto& [bit, typed] : o.given)
    if ((verb->options & bit) == 0) return cli.usage(std::string(verb->name) + " takes no option " + typed);
  if (o.args.size() < verb->min_args || o.args.size() > verb->max_args) return cli.usage();
  return verb->run(cli);
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The converter's reader touches the machine (the graphics page port),
  // so a machine exists from the start; writers boot it again with their
  // drive map.
  pc98::boot_tool(pc98::DriveMap{});
  const int code = dispatch(args, out, err);
  // A change kept in the image's journal for a host error: it has been
  // made, and the next use of the image completes it.
  if (!pc98::disk_last_notice().empty()) err << "skdisk: warning: " << pc98::disk_last_notice() << "\n";
  // A result that never reached its reader is no result.
  if (!out.flush()) {
    err << "skdisk: the output cannot be written\n";
    return kExitFailed;
  }
  return code;
}

const char* help_text() { return kHelp; }

}  // namespace skdisk
