// The reading verbs: info, ls, cat and get.  They parse the image in memory
// and never go through the disk BIOS.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc98/text/charset.h"
#include "skdisk/extract.h"
#include "skdisk/fsck.h"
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

// " Volume VOL001 (TEXT) in vol.d88", then a blank line: what ls -l
// shows above the files, as mdir does.
std::string volume_heading(skfloppy::IndexImage image, const std::string& path) {
  const skfloppy::VolumeLabel volume(image);
  return " Volume " + visible(host(trimmed(volume.name()))) + " (" + visible(host(trimmed(volume.data_type()))) +
         ") in " + visible(path) + "\n\n";
}

// What ls -l shows below the files: how many were listed, their bytes,
// and the floppy's free space.
std::string volume_footing(size_t files, int64_t bytes, int free_kb) {
  char line[128];
  std::snprintf(line, sizeof line, "%9zu %-5s %16lld bytes\n%30d KB free\n", files, files == 1 ? "file" : "files",
                static_cast<long long>(bytes), free_kb);
  return line;
}

// With --salvage, after a read that failed with error: what can be read of
// the file, a warning saying what was lost.  False when there is nothing
// to salvage (no --salvage, no such file, no unreadable sector).
bool salvaged(Cli& cli, ImageVolume& v, int slot, const std::string& error, std::string* text) {
  if (!cli.o().salvage || v.file_damage(slot).whole()) return false;
  FileDamage damage;
  std::string ignored;
  if (!v.salvage_text(cli.table(), slot, text, &damage, &ignored)) return false;
  cli.warn(cli.image() + ": " + host(skfloppy::LabelSlot(v.index(), slot).display_name()) + ": partial text: " + error +
           "; " + counted(static_cast<size_t>(damage.sectors), "sector") + " lost, each written as a geta mark");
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
        slots += std::string(s == 0 ? "" : ", ") + "{\"slot\": " + std::to_string(s) +
                 ", \"state\": " + json_string(state_name(slot)) +
                 (slot.state() == skfloppy::SlotState::kFile
                      ? ", \"name\": " + json_string(host(slot.display_name())) + ", \"damage\": " +
                            [&] {
                              const FileDamage d = v.file_damage(s);
                              return d.whole() ? std::string("null") : damage_json(d);
                            }()
                      : "") +
                 "}";
      }
      records.add("{\"image\": " + json_string(path) + ", \"container\": " + json_string(format_name(v.disk().format)) +
                  ", \"volume\": " + json_string(host(volume.name())) + ", \"data_type\": " +
                  json_string(host(trimmed(volume.data_type()))) + ", \"files\": " + std::to_string(files.size()) +
                  ", \"free_kb\": " + std::to_string(skfloppy::free_kilobytes(image)) + ", \"slots\": [" + slots +
                  "]}");
      continue;
    }
    if (several) out << (&path == &images.front() ? "" : "\n") << "image:     " << visible(path) << "\n";
    out << "container: " << format_name(v.disk().format) << "\n";
    out << "volume:    " << visible(host(volume.name())) << "\n";
    out << "data type: " << visible(host(trimmed(volume.data_type()))) << "\n";
    out << "files:     " << files.size() << "\n";
    out << "free:      " << skfloppy::free_kilobytes(image) << " KB\n";
    // The slots in use, and those holding what is no label; every one with --all.
    out << (cli.o().all ? "slots:\n" : "slots in use:\n");
    for (int s = 0; s < skfloppy::kSlotCount; ++s) {
      const skfloppy::LabelSlot slot(image, s);
      const auto state = slot.state();
      if (state == skfloppy::SlotState::kFree && free_slot_is_blank(slot) && !cli.o().all) continue;
      char line[32];
      std::snprintf(line, sizeof line, "  %2d %-12s", s, state_name(slot));
      std::string text = line;
      if (state == skfloppy::SlotState::kFile) text += visible(host(slot.display_name()));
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
    auto image = v.index();
    const bool framed = records.text() && o.long_list;
    if (several && records.text())
      out << (&path == &images.front() ? "" : "\n") << (framed ? "" : visible(path) + ":\n");
    if (framed) out << volume_heading(image, path);
    size_t listed = 0;
    int64_t listed_bytes = 0;
    for (int s : file_slots(image)) {
      const skfloppy::LabelSlot slot(image, s);
      const std::string name = host(slot.display_name());
      if (!name_matches(pattern, name)) continue;
      matched = true;
      ++listed;
      listed_bytes += slot.extent_bytes();
      const std::string begin = host(slot.field(skfloppy::label::kExtentBegin, 5));
      const std::string end = host(slot.field(skfloppy::label::kExtentEnd, 5));
      const std::string eod = host(slot.field(skfloppy::label::kEndOfData, 5));
      if (!records.text()) {
        const std::string iso = skfloppy::iso_date(slot.date());
        records.add("{\"slot\": " + std::to_string(s) + ", \"name\": " + json_string(name) + ", \"update_count\": " +
                    std::to_string(slot.update_count()) + ", \"attributes\": " + json_string(attributes(slot)) +
                    ", \"date\": " + json_string(host(slot.date())) + ", \"iso_date\": " +
                    (iso.empty() ? "null" : json_string(iso)) + ", \"size\": " + std::to_string(slot.extent_bytes()) +
                    ", \"extent\": [" + json_string(begin) + ", " + json_string(end) +
                    "], \"end_of_data\": " + json_string(eod) + ", \"image\": " + json_string(path) + "}");
      } else if (o.long_list) {
        char line[160];
        // "!" after the extent: sectors of the file cannot be read.
        std::snprintf(line, sizeof line, " %02d %s %s %8lld %s-%s%s\n", slot.update_count(), attributes(slot).c_str(),
                      visible(host(slot.date())).c_str(), static_cast<long long>(slot.extent_bytes()),
                      visible(begin).c_str(), visible(end).c_str(), v.file_damage(s).whole() ? "" : " !");
        out << padded(visible(name), 12) << line;
      } else {
        out << visible(name) << "\n";
      }
    }
    if (framed) out << volume_footing(listed, listed_bytes, skfloppy::free_kilobytes(image));
  }
  // A pattern that matches nothing is a failure, as a shell's would be.
  if (pattern_given && !matched && code == kExitOk)
    return cli.fail((images.size() == 1 ? images[0] + ": " : std::string()) + "no file matches " + pattern);
  return code;
}

int run_cat(Cli& cli) {
  const Options& o = cli.o();
  if (o.words && (o.eol || o.map)) return cli.usage("--words writes no text (no --eol or --map)");
  if (o.words && o.salvage) return cli.usage("--words writes no text (no --salvage)");
  // Raw Shift-JIS is no text on a UTF-8 terminal.
  std::optional<pc98::Utf8Style> utf8;
  if (!o.words && !cli.text_form(o.utf8 || o.out_is_utf8_terminal, &utf8)) return kExitUsage;
  ImageVolume v;
  if (!cli.open_volume(cli.image(), v)) return kExitFailed;
  std::vector<int> slots;
  int code =
      cli.named_slots(v.index(), cli.image(), {o.args.begin() + 1, o.args.end()}, &slots) ? kExitOk : kExitFailed;
  if (!o.words && !slots.empty() && !cli.load_table()) return kExitFailed;
  std::string error;
  for (int s : slots) {
    const skfloppy::LabelSlot slot(v.index(), s);
    const skfloppy::SkName name = slot.name();
    const std::string shown_name = host(slot.display_name());
    if (o.words) {
      std::vector<uint8_t> data;
      if (!v.read_data(name, &data, &error)) {
        code = cli.image_fail(shown_name + ": " + error);
        continue;
      }
      char word[8];
      for (size_t i = 0; i + 1 < data.size(); i += 2) {
        std::snprintf(word, sizeof word, "%02X%02X", data[i], data[i + 1]);
        cli.out() << word << ((i / 2) % 16 == 15 || i + 3 >= data.size() ? "\n" : " ");
      }
      continue;
    }
    std::string text;
    if (!v.read_text(cli.table(), name, &text, &error) && !salvaged(cli, v, s, error, &text)) {
      code = cli.image_fail(shown_name + ": " + error);
      continue;
    }
    cli.out() << (utf8 ? pc98::sjis_to_utf8_lossless(text, *utf8) : text);
  }
  return code;
}

namespace {

// One file of get into out: a file, "-" for standard output, or a
// directory, where it takes its DOS name.  The exit code.
int get_one(Cli& cli, ImageVolume& v, int slot_index, const std::optional<pc98::Utf8Style>& utf8,
            const std::string& out, bool into_directory) {
  const Options& o = cli.o();
  const skfloppy::LabelSlot slot(v.index(), slot_index);
  const skfloppy::SkName name = slot.name();
  std::string text, error;
  bool partial = false;
  if (!v.read_text(cli.table(), name, &text, &error)) {
    if (!salvaged(cli, v, slot_index, error, &text)) return cli.image_fail(host(slot.display_name()) + ": " + error);
    partial = true;
  }
  const std::string bytes = output_bytes(text, utf8);
  if (out == "-") {
    cli.out() << bytes;
    return kExitOk;
  }
  std::string target = out;
  if (into_directory) {
    // A text with sectors lost is named so that it is never taken for a whole one.
    std::string own = safe_host_name(skfloppy::dos_file_name(skfloppy::display_name(name)));
    if (partial) own = partial_name(own);
    target = out.empty() ? own : (std::filesystem::path(out) / own).string();
  }
  const auto mtime = label_mtime(slot.date());
  if (o.no_clobber) {
    bool kept = false;
    if (!write_file_if_new(target, bytes, &kept, &error, mtime)) return cli.fail(error);
    if (kept) cli.err() << "skdisk: " << visible(target) << ": already there, kept (--no-clobber)\n";
    return kExitOk;
  }
  if (!write_file_replacing(target, bytes, &error, mtime)) return cli.fail(error);
  return kExitOk;
}

}  // namespace

// get IMAGE NAME [OUT], get IMAGE NAME... DIR: as cp takes its sources and
// target, the last of several arguments is where the files go, and when
// there are several files it must be a directory (or "-").
int run_get(Cli& cli) {
  const Options& o = cli.o();
  if (o.all && o.args.size() != 2) return cli.usage();
  std::optional<pc98::Utf8Style> utf8;
  if (!cli.text_form(o.utf8, &utf8)) return kExitUsage;
  std::error_code ec;
  const bool target_given = o.args.size() > 2;
  const std::string out = target_given ? o.args.back() : std::string();
  const bool out_is_directory = !target_given || (out != "-" && std::filesystem::is_directory(out, ec));
  if (o.args.size() > 3 && !out_is_directory && out != "-")
    return cli.usage(out + ": several names need a directory to put the files in (or - for standard output)");
  ImageVolume v;
  if (!cli.open_volume(cli.image(), v)) return kExitFailed;
  if (!cli.load_table()) return kExitFailed;
  std::string error;
  if (o.all) {
    ExtractOutcome outcome;
    if (!write_all_files(v, cli.table(), {utf8, o.no_clobber, o.format, o.salvage}, o.args[1], &outcome, &error))
      return cli.fail(error);
    for (const std::string& p : outcome.partial) cli.warn(cli.image() + ": partial: " + p);
    if (outcome.kept != 0)
      cli.err() << "skdisk: " << counted(outcome.kept, "file") << " already there, kept (--no-clobber)\n";
    for (const std::string& f : outcome.failures) cli.image_fail(f);
    return outcome.failures.empty() ? kExitOk : kExitFailed;
  }
  const std::vector<std::string> names(o.args.begin() + 1, target_given ? o.args.end() - 1 : o.args.end());
  std::vector<int> slots;
  int code = cli.named_slots(v.index(), cli.image(), names, &slots) ? kExitOk : kExitFailed;
  if (slots.size() > 1 && !out_is_directory && out != "-")
    return cli.usage(out + ": " + counted(slots.size(), "file") +
                     " match; they need a directory to go into (or - for standard output)");
  for (int s : slots)
    if (get_one(cli, v, s, utf8, out, out_is_directory) != kExitOk) code = kExitFailed;
  return code;
}

}  // namespace skdisk
