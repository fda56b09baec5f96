// The reading verbs: info, ls, cat and get.  They parse the image in memory
// and never go through the disk BIOS.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fnmatch.h>
#include <locale.h>

#include "skdisk/extract.h"
#include "skdisk/fsck.h"
#include "pc98/text/charset.h"
#include "skdisk/json.h"
#include "skdisk/manifest.h"
#include "skdisk/records.h"
#include "skdisk/verbs/verbs.h"
#include "skfloppy/commands.h"
#include "skfloppy/volume.h"

namespace skdisk {

namespace {

// A free slot that is not blank is told apart: a label lost there.
const char* state_name(const skfloppy::LabelSlot& slot) {
  const skfloppy::SlotState s = slot.state();
  if (s == skfloppy::SlotState::kFree && !free_slot_is_blank(slot)) return "unrecognised";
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

// With --salvage, after a read that failed with error: what can be read of
// the file, a warning saying what was lost.  False when there is nothing
// to salvage (no --salvage, no such file, no unreadable sector).
bool salvaged(Cli& cli, ImageVolume& v, const skfloppy::SkName& name, const std::string& error, std::string* text) {
  if (!cli.o().salvage) return false;
  const int slot = skfloppy::find_file(v.index(), name);
  if (slot < 0 || v.file_damage(slot).whole()) return false;
  FileDamage damage;
  std::string ignored;
  if (!v.salvage_text(cli.table(), slot, text, &damage, &ignored)) return false;
  cli.warn(cli.image() + ": " + cli.o().args[1] + ": partial text: " + error + "; " + std::to_string(damage.sectors) +
           " sector(s) lost, each written as a geta mark");
  return true;
}

}  // namespace

int run_info(Cli& cli) {
  const auto form = record_form(cli);
  if (!form) return kExitUsage;
  std::vector<std::string> images, rest;
  bool several = false;
  if (const int code = verb_images(cli, 0, &images, &rest, &several); code != kExitOk) return code;
  std::ostream& out = cli.out();
  RecordWriter records(out, *form, several);
  int code = kExitOk;
  for (const std::string& path : images) {
    ImageVolume v;
    // JSON tells each file's damage, which takes the data sectors.
    if (!open_for_records(cli, path, v, records.text(), records)) {
      code = kExitFailed;
      continue;
    }
    auto image = v.index();
    skfloppy::VolumeLabel volume(image);
    const auto files = file_slots(image);
    if (!records.text()) {
      std::string slots;
      for (int s = 0; s < skfloppy::kSlotCount; ++s) {
        const skfloppy::LabelSlot slot(image, s);
        slots += std::string(s == 0 ? "" : ", ") + "{\"slot\": " + std::to_string(s) + ", \"state\": " +
                 json_string(state_name(slot)) +
                 (slot.state() == skfloppy::SlotState::kFile
                      ? ", \"name\": " + json_string(host(slot.display_name())) + ", \"damage\": " +
                            [&] {
                              const FileDamage d = v.file_damage(s);
                              return d.whole() ? std::string("null") : damage_json(d);
                            }()
                      : "") +
                 "}";
      }
      records.add("{\"image\": " + json_string(path) + ", \"container\": " +
                  json_string(format_name(v.disk().format)) + ", \"volume\": " + json_string(host(volume.name())) +
                  ", \"data_type\": " + json_string(host(trimmed(volume.data_type()))) +
                  ", \"files\": " + std::to_string(files.size()) +
                  ", \"free_kb\": " + std::to_string(skfloppy::free_kilobytes(image)) + ", \"slots\": [" + slots +
                  "]}");
      continue;
    }
    if (several) out << (&path == &images.front() ? "" : "\n") << "image:     " << path << "\n";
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
      std::snprintf(line, sizeof line, "  %2d %-12s", s, state_name(slot));
      std::string text = line;
      if (state == skfloppy::SlotState::kFile) text += host(slot.display_name());
      out << trimmed(text) << "\n";
    }
  }
  return code;
}

int run_ls(Cli& cli) {
  if (cli.o().deleted) return run_ls_deleted(cli);
  const auto form = record_form(cli);
  if (!form) return kExitUsage;
  std::vector<std::string> images, rest;
  bool several = false;
  if (const int code = verb_images(cli, 1, &images, &rest, &several); code != kExitOk) return code;
  const Options& o = cli.o();
  std::ostream& out = cli.out();
  const bool pattern_given = !rest.empty();
  const std::string pattern = pattern_given ? rest[0] : "*";
  bool matched = false;
  // --json: one array of the files of every image.
  RecordWriter records(out, *form, true);
  int code = kExitOk;
  for (const std::string& path : images) {
    ImageVolume v;
    // -l marks a damaged file, which takes the data sectors.
    if (!open_for_records(cli, path, v, !o.long_list, records)) {
      code = kExitFailed;
      continue;
    }
    if (several && records.text()) out << (&path == &images.front() ? "" : "\n") << path << ":\n";
    auto image = v.index();
    for (int s : file_slots(image)) {
      const skfloppy::LabelSlot slot(image, s);
      const std::string name = host(slot.display_name());
      if (!matches(pattern, name)) continue;
      matched = true;
      const std::string begin = host(slot.field(skfloppy::label::kExtentBegin, 5));
      const std::string end = host(slot.field(skfloppy::label::kExtentEnd, 5));
      const std::string eod = host(slot.field(skfloppy::label::kEndOfData, 5));
      if (!records.text()) {
        const std::string iso = skfloppy::iso_date(slot.date());
        records.add("{\"slot\": " + std::to_string(s) + ", \"name\": " + json_string(name) + ", \"update_count\": " +
                    std::to_string(slot.update_count()) + ", \"attributes\": " + json_string(attributes(slot)) +
                    ", \"date\": " + json_string(host(slot.date())) + ", \"iso_date\": " +
                    (iso.empty() ? "null" : json_string(iso)) + ", \"size\": " +
                    std::to_string(slot.extent_bytes()) + ", \"extent\": [" + json_string(begin) + ", " +
                    json_string(end) + "], \"end_of_data\": " + json_string(eod) +
                    ", \"image\": " + json_string(path) + "}");
      } else if (o.long_list) {
        char line[160];
        // "!" after the extent: sectors of the file cannot be read.
        std::snprintf(line, sizeof line, " %02d %s %s %8lld %s-%s%s\n", slot.update_count(),
                      attributes(slot).c_str(), host(slot.date()).c_str(), static_cast<long long>(slot.extent_bytes()),
                      begin.c_str(), end.c_str(), v.file_damage(s).whole() ? "" : " !");
        out << padded(name, 12) << line;
      } else {
        out << name << "\n";
      }
    }
  }
  // A pattern that matches nothing is a failure, as a shell's would be.
  if (pattern_given && !matched && code == kExitOk)
    return cli.fail((images.size() == 1 ? images[0] + ": " : std::string()) + "no file matches " + pattern);
  return code;
}

int run_cat(Cli& cli) {
  ImageVolume v;
  if (!cli.open_volume(cli.image(), v)) return kExitFailed;
  const Options& o = cli.o();
  const auto name = cli.sk_name(o.args[1]);
  if (!name) return kExitFailed;
  std::string error;
  if (o.words) {
    if (o.eol || o.map) return cli.usage("--words writes no text (no --eol or --map)");
    if (o.salvage) return cli.usage("--words writes no text (no --salvage)");
    std::vector<uint8_t> data;
    if (!v.read_data(*name, &data, &error)) return cli.image_fail(o.args[1] + ": " + error);
    char word[8];
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
      std::snprintf(word, sizeof word, "%02X%02X", data[i], data[i + 1]);
      cli.out() << word << ((i / 2) % 16 == 15 || i + 3 >= data.size() ? "\n" : " ");
    }
    return kExitOk;
  }
  // Raw Shift-JIS is no text on a UTF-8 terminal.
  std::optional<pc98::Utf8Style> utf8;
  if (!cli.text_form(o.utf8 || o.out_is_utf8_terminal, &utf8)) return kExitUsage;
  if (!cli.load_table()) return kExitFailed;
  std::string text;
  if (!v.read_text(cli.table(), *name, &text, &error) && !salvaged(cli, v, *name, error, &text))
    return cli.image_fail(o.args[1] + ": " + error);
  cli.out() << (utf8 ? pc98::sjis_to_utf8_lossless(text, *utf8) : text);
  return kExitOk;
}

int run_get(Cli& cli) {
  const Options& o = cli.o();
  if (o.all && o.args.size() != 2) return cli.usage();
  std::optional<pc98::Utf8Style> utf8;
  if (!cli.text_form(o.utf8, &utf8)) return kExitUsage;
  ImageVolume v;
  if (!cli.open_volume(cli.image(), v)) return kExitFailed;
  if (!cli.load_table()) return kExitFailed;
  std::string error;
  if (o.all) {
    ExtractOutcome outcome;
    if (!write_all_files(v, cli.table(), {utf8, o.no_clobber, o.format, o.salvage}, o.args[1], &outcome, &error))
      return cli.fail(error);
    for (const std::string& p : outcome.partial) cli.warn(cli.image() + ": partial: " + p);
    if (outcome.kept != 0) cli.err() << "skdisk: " << outcome.kept << " file(s) already there, kept (--no-clobber)\n";
    for (const std::string& f : outcome.failures) cli.image_fail(f);
    return outcome.failures.empty() ? kExitOk : kExitFailed;
  }
  const auto name = cli.sk_name(o.args[1]);
  if (!name) return kExitFailed;
  std::string text;
  bool partial = false;
  if (!v.read_text(cli.table(), *name, &text, &error)) {
    if (!salvaged(cli, v, *name, error, &text)) return cli.image_fail(o.args[1] + ": " + error);
    partial = true;
  }
  const std::string bytes = output_bytes(text, utf8);
  if (o.args.size() > 2 && o.args[2] == "-") {
    cli.out() << bytes;
    return kExitOk;
  }
  std::string out =
      o.args.size() > 2 ? o.args[2] : safe_host_name(skfloppy::dos_file_name(skfloppy::display_name(*name)));
  if (partial && o.args.size() <= 2) out = partial_name(out);
  const int slot = skfloppy::find_file(v.index(), *name);
  const auto mtime = slot < 0 ? std::nullopt : label_mtime(skfloppy::LabelSlot(v.index(), slot).date());
  if (o.no_clobber) {
    bool kept = false;
    if (!write_file_if_new(out, bytes, &kept, &error, mtime)) return cli.fail(error);
    if (kept) cli.err() << "skdisk: " << out << ": already there, kept (--no-clobber)\n";
    return kExitOk;
  }
  if (!write_file_replacing(out, bytes, &error, mtime)) return cli.fail(error);
  return kExitOk;
}

}  // namespace skdisk
