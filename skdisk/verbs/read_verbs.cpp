// The reading verbs: info, ls, cat and get.  They parse the image in memory
// and never go through the disk BIOS.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fnmatch.h>
#include <locale.h>

#include "skdisk/extract.h"
#include "pc98/text/charset.h"
#include "skdisk/json.h"
#include "skdisk/verbs/verbs.h"
#include "skfloppy/commands.h"
#include "skfloppy/volume.h"

namespace skdisk {

namespace {

const char* state_name(skfloppy::SlotState s) {
  switch (s) {
    case skfloppy::SlotState::kFile: return "file";
    case skfloppy::SlotState::kWholeDisk: return "whole-disk";
    case skfloppy::SlotState::kPlaceholder: return "placeholder";
    case skfloppy::SlotState::kFree: return "free";
  }
  return "?";
}

// A shell pattern as fnmatch(3) takes it (* ? [...], case folded), matched
// against the SK name in its NAME-EX and its NAME.EX form; a character is
// one UTF-8 sequence, whatever the locale of the process.
bool matches(const std::string& pattern, const std::string& name) {
  static const locale_t kUtf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  const locale_t before = kUtf8 ? uselocale(kUtf8) : nullptr;
  std::string dotted = name;
  if (const size_t dash = dotted.find('-'); dash != std::string::npos) dotted[dash] = '.';
  const bool hit = fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0 ||
                   fnmatch(pattern.c_str(), dotted.c_str(), FNM_CASEFOLD) == 0;
  if (before) uselocale(before);
  return hit;
}

}  // namespace

int run_info(Cli& cli) {
  ImageVolume v;
  if (!cli.open_volume(cli.image(), v, true)) return kExitFailed;
  auto image = v.index();
  skfloppy::VolumeLabel volume(image);
  const auto files = file_slots(image);
  std::ostream& out = cli.out();
  out << "container: " << format_name(v.disk().format) << "\n";
  out << "volume:    " << host(volume.name()) << "\n";
  out << "data type: " << host(trimmed(volume.data_type())) << "\n";
  out << "files:     " << files.size() << "\n";
  out << "free:      " << skfloppy::free_kilobytes(image) << " KB\n";
  out << "slots:\n";
  for (int s = 0; s < skfloppy::kSlotCount; ++s) {
    const skfloppy::LabelSlot slot(image, s);
    const auto state = slot.state();
    char line[32];
    std::snprintf(line, sizeof line, "  %2d %-12s", s, state_name(state));
    std::string text = line;
    if (state == skfloppy::SlotState::kFile) text += host(slot.display_name());
    out << trimmed(text) << "\n";
  }
  return kExitOk;
}

int run_ls(Cli& cli) {
  ImageVolume v;
  if (!cli.open_volume(cli.image(), v, true)) return kExitFailed;
  const Options& o = cli.o();
  std::ostream& out = cli.out();
  auto image = v.index();
  const bool pattern_given = o.args.size() > 1;
  const std::string pattern = pattern_given ? o.args[1] : "*";
  if (o.json) out << "[";
  bool first = true;
  for (int s : file_slots(image)) {
    const skfloppy::LabelSlot slot(image, s);
    const std::string name = host(slot.display_name());
    if (!matches(pattern, name)) continue;
    const std::string begin = host(slot.field(skfloppy::label::kExtentBegin, 5));
    const std::string end = host(slot.field(skfloppy::label::kExtentEnd, 5));
    const std::string eod = host(slot.field(skfloppy::label::kEndOfData, 5));
    if (o.json) {
      out << (first ? "\n" : ",\n") << "  {\"slot\": " << s << ", \"name\": " << json_string(name)
          << ", \"update_count\": " << slot.update_count() << ", \"attributes\": " << json_string(attributes(slot))
          << ", \"date\": " << json_string(host(slot.date())) << ", \"size\": " << slot.extent_bytes()
          << ", \"extent\": [" << json_string(begin) << ", " << json_string(end) << "], \"end_of_data\": "
          << json_string(eod) << "}";
    } else if (o.long_list) {
      char line[160];
      std::snprintf(line, sizeof line, "%-12s %02d %s %s %8lld %s-%s\n", name.c_str(), slot.update_count(),
                    attributes(slot).c_str(), host(slot.date()).c_str(),
                    static_cast<long long>(slot.extent_bytes()), begin.c_str(), end.c_str());
      out << line;
    } else {
      out << name << "\n";
    }
    first = false;
  }
  if (o.json) out << (first ? "]\n" : "\n]\n");
  if (first && pattern_given) return cli.image_fail("no file matches " + pattern);
  return kExitOk;
}

int run_cat(Cli& cli) {
  ImageVolume v;
  if (!cli.open_volume(cli.image(), v)) return kExitFailed;
  const Options& o = cli.o();
  const auto name = cli.sk_name(o.args[1]);
  if (!name) return kExitFailed;
  std::string error;
  if (o.words) {
    std::vector<uint8_t> data;
    if (!v.read_data(*name, &data, &error)) return cli.image_fail(o.args[1] + ": " + error);
    char word[8];
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
      std::snprintf(word, sizeof word, "%02X%02X", data[i], data[i + 1]);
      cli.out() << word << ((i / 2) % 16 == 15 || i + 3 >= data.size() ? "\n" : " ");
    }
    return kExitOk;
  }
  if (!cli.load_table()) return kExitFailed;
  std::string text;
  if (!v.read_text(cli.table(), *name, &text, &error)) return cli.image_fail(o.args[1] + ": " + error);
  cli.out() << (o.utf8 ? pc98::sjis_to_utf8_lossless(text) : text);
  return kExitOk;
}

int run_get(Cli& cli) {
  const Options& o = cli.o();
  if (o.all && o.args.size() != 2) return cli.usage();
  ImageVolume v;
  if (!cli.open_volume(cli.image(), v)) return kExitFailed;
  if (!cli.load_table()) return kExitFailed;
  std::string error;
  if (o.all) {
    ExtractOutcome outcome;
    if (!write_all_files(v, cli.table(), o.utf8, o.args[1], &outcome, &error, o.no_clobber)) return cli.fail(error);
    if (outcome.kept != 0) cli.err() << "skdisk: " << outcome.kept << " file(s) already there, kept (--no-clobber)\n";
    for (const std::string& f : outcome.failures) cli.image_fail(f);
    return outcome.failures.empty() ? kExitOk : kExitFailed;
  }
  const auto name = cli.sk_name(o.args[1]);
  if (!name) return kExitFailed;
  std::string text;
  if (!v.read_text(cli.table(), *name, &text, &error)) return cli.image_fail(o.args[1] + ": " + error);
  const std::string bytes = output_bytes(text, o.utf8);
  if (o.args.size() > 2 && o.args[2] == "-") {
    cli.out() << bytes;
    return kExitOk;
  }
  const std::string out =
      o.args.size() > 2 ? o.args[2] : safe_host_name(skfloppy::dos_file_name(skfloppy::display_name(*name)));
  if (o.no_clobber) {
    bool kept = false;
    if (!write_file_if_new(out, bytes, &kept, &error)) return cli.fail(error);
    if (kept) cli.err() << "skdisk: " << out << ": already there, kept (--no-clobber)\n";
    return kExitOk;
  }
  if (!write_file_replacing(out, bytes, &error)) return cli.fail(error);
  return kExitOk;
}

}  // namespace skdisk
