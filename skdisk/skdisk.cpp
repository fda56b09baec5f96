#include "skdisk/skdisk.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "sktext/sk_add.h"
#include "sktext/sk_text_encoder.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/disk/image_store.h"
#include "pc98/core/tool_machine.h"
#include "skdisk/code_table_file.h"
#include "skdisk/extract.h"
#include "skdisk/fsck.h"
#include "skdisk/image_volume.h"
#include "pc98/text/charset.h"
#include "skfloppy/commands.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/label_edit.h"
#include "skfloppy/volume.h"

namespace skdisk {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kUnit = 0x90;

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
    "                              for adding files; --force replaces a file of that name\n"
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

struct Options {
  std::string verb;
  std::vector<std::string> args;
  bool long_list = false, json = false, utf8 = false, words = false, all = false, force = false;
  std::optional<std::string> table, volume_name, data_type, out_dir, count, flags, date;
  int jobs = 0;
};

struct UsageError {
  std::string text;
};

class Cli {
 public:
  Cli(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  int run(const std::vector<std::string>& args);

 private:
  bool parse(const std::vector<std::string>& args, Options* o);
  int fail(const std::string& text) {
    err_ << "skdisk: " << text << "\n";
    return kExitFailed;
  }
  int usage(const std::string& text) {
    err_ << "skdisk: " << text << "\n" << "Try 'skdisk --help'.\n";
    return kExitUsage;
  }
  bool want_args(size_t low, size_t high) const { return o_.args.size() >= low && o_.args.size() <= high; }

  // Reading verbs.
  bool open_volume(const std::string& path, ImageVolume& v);
  bool load_table();
  std::optional<skfloppy::SkName> sk_name(const std::string& host_text);
  int info();
  int ls();
  int cat();
  int get();
  int fsck();
  int convert();
  int extract();
  // Writing verbs, through the disk BIOS.
  // True when path is missing or empty, or --force is given; else false
  // with a message saying what the file holds.
  bool may_replace(const std::string& path, const char* verb);
  bool begin_write(const std::string& path, bool must_exist);
  bool read_index(skfloppy::IndexImage image);
  bool write_index(skfloppy::ConstIndexImage image);
  std::string disk_error(int status) const;
  int edit(const std::function<int(skfloppy::IndexImage)>& change);
  int put();
  int rm();
  int ren();
  int attrib();
  int label();
  int mkfs();

  std::ostream& out_;
  std::ostream& err_;
  Options o_;
  CodeTable table_;
};

bool Cli::parse(const std::vector<std::string>& args, Options* o) {
  size_t i = 0;
  auto value = [&](const std::string& opt) -> std::string {
    if (i + 1 >= args.size()) throw UsageError{"option " + opt + " needs a value"};
    return args[++i];
  };
  bool options = true;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options || a.size() < 2 || a[0] != '-') {
      if (o->verb.empty()) o->verb = a;
      else o->args.push_back(a);
      continue;
    }
    if (a == "--") options = false;
    else if (a == "-l" || a == "--long") o->long_list = true;
    else if (a == "--json") o->json = true;
    else if (a == "--utf8") o->utf8 = true;
    else if (a == "--words") o->words = true;
    else if (a == "-a" || a == "--all") o->all = true;
    else if (a == "-f" || a == "--force") o->force = true;
    else if (a == "--table") o->table = value(a);
    else if (a == "-V" || a == "--volume") o->volume_name = value(a);
    else if (a == "-t" || a == "--type") o->data_type = value(a);
    else if (a == "-o" || a == "--output") o->out_dir = value(a);
    else if (a == "--count") o->count = value(a);
    else if (a == "--flags") o->flags = value(a);
    else if (a == "--date") o->date = value(a);
    else if (a == "-j" || a == "--jobs" || (a.rfind("-j", 0) == 0 && a.size() > 2)) {
      const std::string n = a.size() > 2 && a[1] == 'j' ? a.substr(2) : value(a);
      if (n.empty() || n.size() > 3 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
          std::stoi(n) < 1)
        throw UsageError{"-j needs a number of jobs from 1"};
      o->jobs = std::stoi(n);
    } else if (a == "-h" || a == "--help") {
      o->verb = "help";
    } else {
      throw UsageError{"unknown option " + a};
    }
  }
  return true;
}

int Cli::run(const std::vector<std::string>& args) {
  try {
    parse(args, &o_);
  } catch (const UsageError& e) {
    return usage(e.text);
  }
  const std::string& v = o_.verb;
  if (v.empty()) return usage("no verb given");
  if (v == "help") {
    out_ << kHelp;
    return kExitOk;
  }
  if (v == "info") return want_args(1, 1) ? info() : usage("usage: skdisk info IMAGE");
  if (v == "ls") return want_args(1, 2) ? ls() : usage("usage: skdisk ls [-l] [--json] IMAGE [PATTERN]");
  if (v == "cat") return want_args(2, 2) ? cat() : usage("usage: skdisk cat [--utf8|--words] IMAGE NAME");
  if (v == "get")
    return (o_.all ? want_args(2, 2) : want_args(2, 3)) ? get()
                                                         : usage("usage: skdisk get IMAGE NAME [OUT] | get -a IMAGE DIR");
  if (v == "put") return want_args(2, 3) ? put() : usage("usage: skdisk put [--utf8] [--force] IMAGE FILE [NAME]");
  if (v == "rm") return o_.args.size() >= 2 ? rm() : usage("usage: skdisk rm IMAGE NAME...");
  if (v == "ren") return want_args(3, 3) ? ren() : usage("usage: skdisk ren IMAGE OLD NEW");
  if (v == "attrib")
    return want_args(2, 2) ? attrib()
                           : usage("usage: skdisk attrib IMAGE NAME [--count NN] [--flags KSSF] [--date YYMMDD]");
  if (v == "label") return want_args(1, 1) ? label() : usage("usage: skdisk label IMAGE [-V NAME] [-t TYPE]");
  if (v == "mkfs") return want_args(1, 1) ? mkfs() : usage("usage: skdisk mkfs [--force] IMAGE [-V NAME] [-t TYPE]");
  if (v == "fsck") return want_args(1, 1) ? fsck() : usage("usage: skdisk fsck IMAGE");
  if (v == "convert") return want_args(2, 2) ? convert() : usage("usage: skdisk convert [--force] IN OUT");
  if (v == "extract")
    return (o_.out_dir && !o_.args.empty()) ? extract() : usage("usage: skdisk extract -o DIR [-j N] [--utf8] IMAGE...");
  return usage("unknown verb " + v);
}

// --- Reading ---

bool Cli::open_volume(const std::string& path, ImageVolume& v) {
  std::string error;
  if (!v.load(path, &error)) {
    fail(path + ": " + error);
    return false;
  }
  if (!v.read_index()) {
    const std::string why = v.index_error();
    fail(path + ": not an SK floppy (cylinder 0 cannot be read" + (why.empty() ? "" : ": " + why) + ")");
    return false;
  }
  return true;
}

bool Cli::load_table() {
  std::string error;
  if (!LoadCodeTable(o_.table, table_, &error)) {
    fail(error);
    return false;
  }
  return true;
}

std::optional<skfloppy::SkName> Cli::sk_name(const std::string& host_text) {
  std::string error;
  const auto sjis = pc98::utf8_to_sjis_lossless(host_text, &error);
  std::optional<skfloppy::SkName> name;
  if (sjis) name = skfloppy::SkNameFromDisplay(*sjis);
  if (!name) fail("\"" + host_text + "\" is no SK file name (NAME-EX: up to 8 and 2 characters)");
  return name;
}

std::string Host(std::string_view sjis) { return pc98::sjis_to_utf8_lossless(sjis); }

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

const char* StateName(skfloppy::SlotState s) {
  switch (s) {
    case skfloppy::SlotState::kFile: return "file";
    case skfloppy::SlotState::kWholeDisk: return "whole-disk";
    case skfloppy::SlotState::kPlaceholder: return "placeholder";
    case skfloppy::SlotState::kFree: return "free";
  }
  return "?";
}

int Cli::info() {
  ImageVolume v;
  if (!open_volume(o_.args[0], v)) return kExitFailed;
  auto image = v.index();
  skfloppy::VolumeLabel volume(image);
  const auto files = FileSlots(image);
  out_ << "container: " << FormatName(v.disk().format) << "\n";
  out_ << "volume:    " << Host(volume.name()) << "\n";
  out_ << "data type: " << Host(Trimmed(volume.data_type())) << "\n";
  out_ << "files:     " << files.size() << "\n";
  out_ << "free:      " << skfloppy::FreeKilobytes(image) << " KB\n";
  out_ << "slots:\n";
  for (int s = 0; s < skfloppy::kSlotCount; ++s) {
    const skfloppy::LabelSlot slot(image, s);
    const auto state = slot.state();
    char line[32];
    std::snprintf(line, sizeof line, "  %2d %-12s", s, StateName(state));
    std::string text = line;
    if (state == skfloppy::SlotState::kFile) text += Host(slot.display_name());
    out_ << Trimmed(text) << "\n";
  }
  return kExitOk;
}

bool Matches(std::string_view pattern, std::string_view name) {
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || up(pattern[p]) == up(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    const auto b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

std::string Attributes(const skfloppy::LabelSlot& slot) {
  std::string a;
  for (int i = 0; i < 4; ++i) a.push_back(slot.attribute(i) ? skfloppy::kAttributeLetters[static_cast<size_t>(i)] : '-');
  return a;
}

int Cli::ls() {
  ImageVolume v;
  if (!open_volume(o_.args[0], v)) return kExitFailed;
  auto image = v.index();
  const std::string pattern = o_.args.size() > 1 ? o_.args[1] : "*";
  if (o_.json) out_ << "[";
  bool first = true;
  for (int s : FileSlots(image)) {
    const skfloppy::LabelSlot slot(image, s);
    const std::string name = Host(slot.display_name());
    if (!Matches(pattern, name)) continue;
    const std::string begin = Host(slot.field(skfloppy::label::kExtentBegin, 5));
    const std::string end = Host(slot.field(skfloppy::label::kExtentEnd, 5));
    const std::string eod = Host(slot.field(skfloppy::label::kEndOfData, 5));
    if (o_.json) {
      out_ << (first ? "\n" : ",\n") << "  {\"slot\": " << s << ", \"name\": " << JsonString(name)
           << ", \"update_count\": " << slot.update_count() << ", \"attributes\": " << JsonString(Attributes(slot))
           << ", \"date\": " << JsonString(Host(slot.date())) << ", \"size\": " << slot.extent_bytes()
           << ", \"extent\": [" << JsonString(begin) << ", " << JsonString(end) << "], \"end_of_data\": "
           << JsonString(eod) << "}";
    } else if (o_.long_list) {
      char line[160];
      std::snprintf(line, sizeof line, "%-12s %02d %s %s %8lld %s-%s\n", name.c_str(), slot.update_count(),
                    Attributes(slot).c_str(), Host(slot.date()).c_str(),
                    static_cast<long long>(slot.extent_bytes()), begin.c_str(), end.c_str());
      out_ << line;
    } else {
      out_ << name << "\n";
    }
    first = false;
  }
  if (o_.json) out_ << (first ? "]\n" : "\n]\n");
  return kExitOk;
}

int Cli::cat() {
  ImageVolume v;
  if (!open_volume(o_.args[0], v)) return kExitFailed;
  const auto name = sk_name(o_.args[1]);
  if (!name) return kExitFailed;
  std::string error;
  if (o_.words) {
    std::vector<uint8_t> data;
    if (!v.read_data(*name, &data, &error)) return fail(o_.args[0] + ": " + o_.args[1] + ": " + error);
    char word[8];
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
      std::snprintf(word, sizeof word, "%02X%02X", data[i], data[i + 1]);
      out_ << word << ((i / 2) % 16 == 15 || i + 3 >= data.size() ? "\n" : " ");
    }
    return kExitOk;
  }
  if (!load_table()) return kExitFailed;
  std::string text;
  if (!v.read_text(table_, *name, &text, &error)) return fail(o_.args[0] + ": " + o_.args[1] + ": " + error);
  out_ << (o_.utf8 ? pc98::sjis_to_utf8_lossless(text) : text);
  return kExitOk;
}

int Cli::get() {
  ImageVolume v;
  if (!open_volume(o_.args[0], v)) return kExitFailed;
  if (!load_table()) return kExitFailed;
  std::string error;
  if (o_.all) {
    ExtractOutcome outcome;
    if (!WriteAllFiles(v, table_, o_.utf8, o_.args[1], &outcome, &error)) return fail(error);
    for (const std::string& f : outcome.failures) err_ << "skdisk: " << o_.args[0] << ": " << f << "\n";
    return outcome.failures.empty() ? kExitOk : kExitFailed;
  }
  const auto name = sk_name(o_.args[1]);
  if (!name) return kExitFailed;
  std::string text;
  if (!v.read_text(table_, *name, &text, &error)) return fail(o_.args[0] + ": " + o_.args[1] + ": " + error);
  const std::string bytes = OutputBytes(text, o_.utf8);
  if (o_.args.size() > 2 && o_.args[2] == "-") {
    out_ << bytes;
    return kExitOk;
  }
  const std::string out = o_.args.size() > 2 ? o_.args[2] : SafeHostName(skfloppy::DosFileName(skfloppy::DisplayName(*name)));
  if (!WriteFileReplacing(out, bytes, &error)) return fail(error);
  return kExitOk;
}

int Cli::fsck() {
  ImageVolume v;
  if (!open_volume(o_.args[0], v)) return kExitFailed;
  std::vector<Finding> findings = CheckVolume(v.index());
  // The data sectors of every file, as the reader would read them.
  for (int s : FileSlots(v.index())) {
    const skfloppy::LabelSlot slot(v.index(), s);
    const auto begin = slot.extent_begin(), eod = slot.end_of_data();
    if (!begin || !eod || *eod <= *begin) continue;
    for (const auto& bad : v.unreadable(std::max(*begin, skfloppy::kDataFirstLinear), *eod - 1))
      findings.push_back({s, true, Host(slot.display_name()) + ": " + UnreadableText(bad.first, bad.last, bad.status)});
  }
  int problems = 0;
  for (const Finding& f : findings) {
    out_ << (f.slot < 0 ? std::string("volume") : "slot " + std::to_string(f.slot)) << ": "
         << (f.problem ? "" : "note: ") << f.text << "\n";
    if (f.problem) ++problems;
  }
  out_ << o_.args[0] << ": " << (problems == 0 ? "clean" : std::to_string(problems) + " problem(s)") << "\n";
  return problems == 0 ? kExitOk : kExitFailed;
}

int Cli::convert() {
  const std::string& in = o_.args[0];
  const std::string& out = o_.args[1];
  if (!may_replace(out, "replaces")) return kExitFailed;
  ImageVolume v;
  std::string error;
  if (!v.load(in, &error)) return fail(in + ": " + error);
  pc98::DiskImage image = v.disk();
  image.format = pc98::image_format_for(out);
  const auto bytes = pc98::serialise_image(image, &error);
  if (!bytes) return fail(out + ": " + error);
  pc98::ImageLock lock;
  if (!lock.acquire(out, &error)) return fail(out + ": " + error);
  if (!pc98::write_file_atomic(out, *bytes, &error)) return fail(out + ": " + error);
  return kExitOk;
}

int Cli::extract() {
  if (!load_table()) return kExitFailed;
  int jobs = o_.jobs;
  if (jobs == 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return ExtractImages(o_.args, *o_.out_dir, jobs, o_.utf8, table_, pc98::stderr_is_terminal(), out_, err_);
}

// --- Writing ---

bool Cli::may_replace(const std::string& path, const char* verb) {
  // A file with anything in it is replaced only when asked to.
  std::error_code ec;
  const bool empty = fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0;
  if (o_.force || !fs::exists(fs::symlink_status(path, ec)) || empty) return true;
  ImageVolume v;
  std::string what = "it is not empty", error;
  if (v.load(path, &error) && v.read_index())
    what = "it holds an SK floppy with " + std::to_string(FileSlots(v.index()).size()) + " file(s)";
  fail(path + ": " + what + "; --force " + verb + " it all the same");
  return false;
}

bool Cli::begin_write(const std::string& path, bool must_exist) {
  std::error_code ec;
  if (must_exist && !fs::exists(path, ec)) {
    fail(path + ": no such file");
    return false;
  }
  pc98::boot_tool(pc98::floppy_drive_map({fs::absolute(path, ec).string()}));
  return true;
}

std::string Cli::disk_error(int status) const {
  char buf[64];
  const auto s = static_cast<uint8_t>(status);
  if (s >= 0x60 && s <= 0x6F) std::snprintf(buf, sizeof buf, "the image cannot be read (status %02Xh)", s);
  else if (s >= 0x70 && s <= 0x7F) std::snprintf(buf, sizeof buf, "the image cannot be written (status %02Xh)", s);
  else std::snprintf(buf, sizeof buf, "disk error (status %02Xh)", s);
  std::string text = buf;
  if (!pc98::disk_last_error().empty()) text += ": " + pc98::disk_last_error();
  return text;
}

bool Cli::read_index(skfloppy::IndexImage image) {
  const int s = skfloppy::ReadIndexRaw(kUnit, image);
  if (s != 0) {
    fail(o_.args[0] + ": not an SK floppy (" + disk_error(s) + ")");
    return false;
  }
  skfloppy::ToAscii(image);
  return true;
}

bool Cli::write_index(skfloppy::ConstIndexImage image) {
  std::array<uint8_t, skfloppy::kIndexImageBytes> ebcdic;
  std::copy(image.begin(), image.end(), ebcdic.begin());
  skfloppy::ToEbcdic(ebcdic);
  const int s = skfloppy::WriteIndexRaw(kUnit, ebcdic);
  if (s != 0) {
    fail(o_.args[0] + ": " + disk_error(s));
    return false;
  }
  return true;
}

// Reads cylinder 0, lets change edit it, and writes it back whole when the
// change answers 0 (any other answer is the exit code, nothing written).
// The image is held from the read to the write, so that no other program's
// change in between is lost.
int Cli::edit(const std::function<int(skfloppy::IndexImage)>& change) {
  if (!begin_write(o_.args[0], true)) return kExitFailed;
  const pc98::DiskHold hold(kUnit);
  std::array<uint8_t, skfloppy::kIndexImageBytes> image;
  if (!read_index(image)) return kExitFailed;
  if (const int code = change(image); code != kExitOk) return code;
  return write_index(image) ? kExitOk : kExitFailed;
}

int Cli::put() {
  const std::string& path = o_.args[1];
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path + ": cannot read the file");
  const std::string raw(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return fail(path + ": cannot read the file");
  std::string error;
  std::string text = raw;
  if (o_.utf8) {
    const auto sjis = pc98::utf8_to_sjis_lossless(raw, &error);
    if (!sjis) return fail(path + ": " + error);
    text = *sjis;
  }
  // The SK name: given, else made from the file's own name.
  const std::string name_text = o_.args.size() > 2 ? o_.args[2] : fs::path(path).filename().string();
  const auto name_sjis = pc98::utf8_to_sjis_lossless(name_text, &error);
  skfloppy::SkName name{};
  if (!name_sjis || !SkNameFromArgument(*name_sjis, &name))
    return fail("\"" + name_text + "\" is no SK file name (NAME-EX: up to 8 and 2 characters)");
  if (!load_table()) return kExitFailed;
  std::vector<uint16_t> words;
  SkTextEncoder encoder(table_);
  const SkEncodeError e = encoder.encode(
      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), words);
  if (e) {
    const char* why = e.kind == SkEncodeError::kNotShiftJis ? "no Shift-JIS text"
                      : e.kind == SkEncodeError::kUnmapped  ? "a character the code table does not hold"
                                                            : "a mark code without its digits";
    return fail(path + ": line " + std::to_string(e.line) + " (byte " + std::to_string(e.offset) + "): " + why);
  }
  const std::vector<uint8_t> data = SkWordBytes(words);
  if (!begin_write(o_.args[0], true)) return kExitFailed;

  bool exists = false;
  std::string refusal;
  SkAddQuestions questions;
  questions.overwrite = [&](uint8_t) {
    exists = true;
    return o_.force;
  };
  questions.other_name = [](skfloppy::SkName*) { return false; };
  questions.retry = [&](uint8_t, const char* message) {
    refusal = message;
    return false;
  };
  switch (SkAddFile(kUnit, name, data, questions)) {
    case SkAddResult::kAdded:
      return kExitOk;
    case SkAddResult::kNotSkDisk:
      return fail(o_.args[0] + ": not an SK floppy");
    case SkAddResult::kGaveUp:
      break;
  }
  if (exists && !o_.force)
    return fail(o_.args[0] + ": " + Host(skfloppy::DisplayName(name)) + " is on the floppy (--force replaces it)");
  if (refusal.empty()) return fail(o_.args[0] + ": the image cannot be read");
  // The system's message without its drive part.
  std::string shown = refusal.substr(0, refusal.find("  "));
  return fail(o_.args[0] + ": " + Host(Trimmed(shown)) +
              (pc98::disk_last_error().empty() ? "" : " (" + pc98::disk_last_error() + ")"));
}

int Cli::rm() {
  std::vector<skfloppy::SkName> names;
  for (size_t i = 1; i < o_.args.size(); ++i) {
    const auto name = sk_name(o_.args[i]);
    if (!name) return kExitFailed;
    names.push_back(*name);
  }
  return edit([&](skfloppy::IndexImage image) {
    // All or nothing: one name that is not there leaves the floppy as it was.
    for (size_t i = 0; i < names.size(); ++i)
      if (skfloppy::DeleteLabel(image, names[i]) != skfloppy::LabelEdit::kOk)
        return fail(o_.args[i + 1] + ": file not found");
    return kExitOk;
  });
}

int Cli::ren() {
  const auto old_name = sk_name(o_.args[1]);
  if (!old_name) return kExitFailed;
  std::string error;
  const auto new_sjis = pc98::utf8_to_sjis_lossless(o_.args[2], &error);
  if (!new_sjis) return fail(o_.args[2] + ": " + error);
  return edit([&](skfloppy::IndexImage image) {
    switch (skfloppy::RenameLabel(image, *old_name, *new_sjis)) {
      case skfloppy::LabelEdit::kOk: return kExitOk;
      case skfloppy::LabelEdit::kNotFound: return fail(o_.args[1] + ": file not found");
      case skfloppy::LabelEdit::kNameExists: return fail(o_.args[2] + ": a file of that name is on the floppy");
      default: return fail("\"" + o_.args[2] + "\" is no SK file name");
    }
  });
}

bool Digits(const std::string& s, size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Cli::attrib() {
  const auto name = sk_name(o_.args[1]);
  if (!name) return kExitFailed;
  skfloppy::LabelAttributes change;
  if (o_.count) {
    if (!Digits(*o_.count, 2)) return usage("--count takes two digits (00-99)");
    change.update_count = std::array<char, 2>{(*o_.count)[0], (*o_.count)[1]};
  }
  if (o_.flags) {
    const std::string& f = *o_.flags;
    if (f.size() != 4) return usage("--flags takes four characters: K S S F to set, - or . to clear");
    for (size_t i = 0; i < 4; ++i) {
      const char c = static_cast<char>(f[i] >= 'a' && f[i] <= 'z' ? f[i] - 32 : f[i]);
      if (c == skfloppy::kAttributeLetters[i]) change.flags[i] = true;
      else if (c == '-' || c == '.') change.flags[i] = false;
      else return usage("--flags takes four characters: K S S F to set, - or . to clear");
    }
  }
  if (o_.date) {
    if (!Digits(*o_.date, 6)) return usage("--date takes six digits YYMMDD");
    change.date = std::array<char, 6>{};
    std::copy_n(o_.date->begin(), 6, change.date->begin());
  }
  if (!o_.count && !o_.flags && !o_.date) {
    ImageVolume v;
    if (!open_volume(o_.args[0], v)) return kExitFailed;
    const int slot = skfloppy::FindFile(v.index(), *name);
    if (slot < 0) return fail(o_.args[1] + ": file not found");
    const skfloppy::LabelSlot l(v.index(), slot);
    out_ << Host(l.display_name()) << " count " << Host(l.field(skfloppy::label::kCount, 2)) << " flags "
         << Attributes(l) << " date " << Host(l.date()) << "\n";
    return kExitOk;
  }
  return edit([&](skfloppy::IndexImage image) {
    if (skfloppy::EditAttributes(image, *name, change) != skfloppy::LabelEdit::kOk)
      return fail(o_.args[1] + ": file not found");
    return kExitOk;
  });
}

int Cli::label() {
  if (!o_.volume_name && !o_.data_type) {
    ImageVolume v;
    if (!open_volume(o_.args[0], v)) return kExitFailed;
    skfloppy::VolumeLabel volume(v.index());
    out_ << "volume " << Host(volume.name()) << " type " << Host(Trimmed(volume.data_type())) << "\n";
    return kExitOk;
  }
  if (o_.data_type && (o_.data_type->empty() || o_.data_type->size() > 4))
    return usage("the data type has one to four characters");
  return edit([&](skfloppy::IndexImage image) {
    if (o_.volume_name && skfloppy::SetVolumeName(image, *o_.volume_name) != skfloppy::LabelEdit::kOk)
      return fail("\"" + *o_.volume_name + "\" is no volume name (1-6 letters or digits, a letter first)");
    if (o_.data_type) skfloppy::SetDataType(image, *o_.data_type);
    return kExitOk;
  });
}

int Cli::mkfs() {
  const std::string volume = skfloppy::UpcaseSjis(o_.volume_name.value_or("A"));
  if (!skfloppy::IsValidVolumeName(volume))
    return usage("\"" + volume + "\" is no volume name (1-6 letters or digits, a letter first)");
  const std::string type = skfloppy::UpcaseSjis(o_.data_type.value_or("TEXT"));
  if (std::none_of(skfloppy::kDataTypes.begin(), skfloppy::kDataTypes.end(), [&](const char* t) { return type == t; }))
    return usage("the data type is one of TEXT INJI MULT DTCT FONT H101");
  const std::string& path = o_.args[0];
  if (!may_replace(path, "formats")) return kExitFailed;
  if (!begin_write(path, false)) return kExitFailed;
  // Format and labels land as one: a failure leaves the file as it was.
  pc98::DiskBatch batch(kUnit);
  if (const int s = skfloppy::FormatSkDisk(kUnit, {}); s != 0) return fail(o_.args[0] + ": " + disk_error(s));
  std::array<uint8_t, skfloppy::kIndexImageBytes> image;
  skfloppy::FreshVolume(image, volume, type);
  skfloppy::ToEbcdic(image);
  if (const int s = skfloppy::WriteLabelCylinder(kUnit, image); s != 0)
    return fail(o_.args[0] + ": " + disk_error(s));
  if (!batch.commit()) return fail(o_.args[0] + ": " + pc98::disk_last_error());
  return kExitOk;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The converter's reader touches the machine (the graphics page port),
  // so a machine exists from the start; writers boot it again with their
  // drive map.
  pc98::boot_tool(pc98::DriveMap{});
  Cli cli(out, err);
  const int code = cli.run(args);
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

const char* HelpText() { return kHelp; }

}  // namespace skdisk
