// The verbs and the command line of skdisk: the help text, the parser of
// options and the table that hands each verb its arguments.
#include "skdisk/skdisk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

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
    "  extract -o DIR [-j N] [--utf8] IMAGE...\n"
    "                              every file of many images into DIR/IMAGE-NAME/\n"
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
    Verb{"extract", "skdisk extract -o DIR [-j N] [--utf8] IMAGE...", kOptOutput | kOptJobs | kOptUtf8, 1,
         kAnyNumber, run_extract},
};

struct UsageError {
  std::string text;
};

bool all_digits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every word after the program name: the first that is no option is the
// verb, the rest are its arguments; options may stand anywhere.
Options parse_command_line(const std::vector<std::string>& args) {
  Options o;
  size_t i = 0;
  auto value = [&](const std::string& opt) -> std::string {
    if (i + 1 >= args.size()) throw UsageError{"option " + opt + " needs a value"};
    return args[++i];
  };
  auto take = [&](unsigned bit, const std::string& opt) { o.given.emplace_back(bit, opt); };
  auto flag = [&](unsigned bit, const std::string& opt, bool& field) {
    take(bit, opt);
    field = true;
  };
  auto with_value = [&](unsigned bit, const std::string& opt, std::optional<std::string>& field) {
    take(bit, opt);
    field = value(opt);
  };
  bool options = true;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options || a.size() < 2 || a[0] != '-') {
      if (o.verb.empty()) o.verb = a;
      else o.args.push_back(a);
      continue;
    }
    if (a == "--") options = false;
    else if (a == "-l" || a == "--long") flag(kOptLong, a, o.long_list);
    else if (a == "--json") flag(kOptJson, a, o.json);
    else if (a == "--utf8") flag(kOptUtf8, a, o.utf8);
    else if (a == "--words") flag(kOptWords, a, o.words);
    else if (a == "-a" || a == "--all") flag(kOptAll, a, o.all);
    else if (a == "-f" || a == "--force") flag(kOptForce, a, o.force);
    else if (a == "--table") o.table = value(a);
    else if (a == "-V" || a == "--volume") with_value(kOptVolume, a, o.volume_name);
    else if (a == "-t" || a == "--type") with_value(kOptType, a, o.data_type);
    else if (a == "-o" || a == "--output") with_value(kOptOutput, a, o.out_dir);
    else if (a == "--count") with_value(kOptCount, a, o.count);
    else if (a == "--flags") with_value(kOptFlags, a, o.flags);
    else if (a == "--date") with_value(kOptDate, a, o.date);
    else if (a == "-j" || a == "--jobs" || (a.rfind("-j", 0) == 0 && a.size() > 2)) {
      take(kOptJobs, a);
      const std::string n = a.size() > 2 && a[1] == 'j' ? a.substr(2) : value(a);
      if (n.empty() || n.size() > 3 || !all_digits(n) || std::stoi(n) < 1)
        throw UsageError{"-j needs a number of jobs from 1"};
      o.jobs = std::stoi(n);
    } else if (a == "-h" || a == "--help") {
      o.verb = "help";
    } else {
      throw UsageError{"unknown option " + a};
    }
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
  if (o.verb == "help") {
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
