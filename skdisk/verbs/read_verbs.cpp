// The reading verbs: info, ls, cat and get.  They parse the image in memory
// and never go through the disk BIOS.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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

bool matches(std::string_view pattern, std::string_view name) {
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


}  // namespace

int run_info(Cli& cli) {
  ImageVolume v;
  if (!cli.open_volume(cli.image(), v)) return kExitFailed;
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
  if (!cli.open_volume(cli.image(), v)) return kExitFailed;
  const Options& o = cli.o();
  std::ostream& out = cli.out();
  auto image = v.index();
  const std::string pattern = o.args.size() > 1 ? o.args[1] : "*";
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
      const std::string iso = iso_date(slot.date());
      out << (first ? "\n" : ",\n") << "  {\"slot\": " << s << ", \"name\": " << json_string(name)
          << ", \"update_count\": " << slot.update_count() << ", \"attributes\": " << json_string(attributes(slot))
          << ", \"date\": " << json_string(host(slot.date())) << ", \"iso_date\": "
          << (iso.empty() ? "null" : json_string(iso)) << ", \"size\": " << slot.extent_bytes()
          << ", \"extent\": [" << json_string(begin) << ", " << json_string(end) << "], \"end_of_data\": "
          << json_string(eod) << "}";
    } else if (o.long_list) {
      char line[160];
      std::snprintf(line, sizeof line, " %02d %s %s %8lld %s-%s\n", slot.update_count(), attributes(slot).c_str(),
                    host(slot.date()).c_str(), static_cast<long long>(slot.extent_bytes()), begin.c_str(),
                    end.c_str());
      out << padded(name, 12) << line;
    } else {
      out << name << "\n";
    }
    first = false;
  }
  if (o.json) out << (first ? "]\n" : "\n]\n");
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
    if (!write_all_files(v, cli.table(), o.utf8, o.args[1], &outcome, &error)) return cli.fail(error);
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
  const int slot = skfloppy::find_file(v.index(), *name);
  const auto mtime = slot < 0 ? std::nullopt : label_mtime(skfloppy::LabelSlot(v.index(), slot).date());
  if (!write_file_replacing(out, bytes, &error, mtime)) return cli.fail(error);
  return kExitOk;
}

}  // namespace skdisk
