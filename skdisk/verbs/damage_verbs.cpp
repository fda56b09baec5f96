// The verbs for deleted and damaged files: ls --deleted and undelete by
// TXUNDEL's rules, and salvage, which finds texts by their content where
// labels are gone.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "pc98/core/bios.h"
#include "pc98/core/host_file.h"
#include "pc98/disk/disk_bios.h"
#include "skdisk/extract.h"
#include "skdisk/json.h"
#include "skdisk/output_files.h"
#include "skdisk/records.h"
#include "skdisk/sha256.h"
#include "skdisk/verbs/verbs.h"
#include "skfloppy/commands.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "sktext/text_carver.h"
#include "sktext/undelete.h"

namespace skdisk {

namespace {

namespace fs = std::filesystem;

// Flushes the file system dir lies on; false (errno set) when it fails.
bool flush_file_system(const fs::path& dir) {
  // syncfs takes any open descriptor on the file system, and a directory can be opened for reading
  // only, so dir itself serves.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::syncfs(fd) == 0;
  const int why = errno;
  ::close(fd);
  // close may change errno, and the caller puts the reason for the failed flush into its message.
  errno = why;
  return ok;
}

constexpr int kPreviewBytes = 40;

// How a carved text ends, as the manifest says it.
const char* end_name(sktext::TextEnd end) {
  switch (end) {
    case sktext::TextEnd::kEndCode: return "end-code";
    case sktext::TextEnd::kLabel: return "label";
    case sktext::TextEnd::kNoText: return "no-text";
    case sktext::TextEnd::kLostSectors: return "lost-sectors";
  }
  return "no-text";
}

// A text that lost sectors, or that may be a piece of one (cut at lost
// sectors, or found right after them), is never taken for a whole one.
bool partial(const sktext::CarvedText& t) {
  return !t.unreadable.empty() || t.end == sktext::TextEnd::kLostSectors || t.after_lost;
}

std::string cchss(int linear) {
  // The array is copied by its length, so it needs no NUL at its end. This form is the ID of a
  // deleted file, the start of a salvaged file's name and the sector number in the JSON.
  const auto a = skfloppy::cchss_from_linear(linear);
  return std::string(a.data(), a.size());
}

}  // namespace

// Lists the runs of deleted sectors the volume finds. For each one the index tells the name that
// survived, if any, the name undelete would give it and whether its sectors may have been used
// again. The ID printed is the run's first sector, the word run_undelete looks a run up by.
int run_ls_deleted(Cli& cli) {
  const Options& o = cli.o();
  if (o.long_list || o.jsonl || o.files_from || o.args.size() != 1)
    return cli.usage("usage: skdisk ls --deleted [--json] IMAGE");
  ImageVolume v;
  if (!cli.open_volume(cli.image(), v)) return kExitFailed;
  if (!cli.load_table()) return kExitFailed;
  const skfloppy::ConstIndexImage image(v.index());
  const std::vector<DeletedRun> runs = v.deleted_runs();
  RecordWriter records(cli.out(), o.json ? RecordForm::kJson : RecordForm::kText, true);
  // A floppy without deleted files prints no heading in text form.
  if (records.text() && !runs.empty()) cli.out() << "ID     SECTORS        SIZE REUSED NAME        PROPOSED    TEXT\n";
  for (const DeletedRun& run : runs) {
    const auto survived = surviving_name(image, run);
    // The index can rule reuse out but not prove it: the answers are "no" or "maybe" in text,
    // false or null in JSON, and never true.
    const bool reused = may_be_reused(image, run);
    const std::string name = survived ? host(skfloppy::display_name(*survived)) : "";
    const std::string proposed = host(skfloppy::display_name(proposed_undelete_name(image, run)));
    const std::string preview = host(undelete_preview(run.data, cli.table(), kPreviewBytes));
    const int64_t size = static_cast<int64_t>(run.data.size());
    if (!records.text()) {
      records.add("{\"image\": " + json_string(cli.image()) + ", \"id\": " + json_string(cchss(run.first)) +
                  ", \"first\": " + json_string(cchss(run.first)) + ", \"last\": " + json_string(cchss(run.last)) +
                  ", \"sectors\": " + std::to_string(run.last - run.first + 1) + ", \"size\": " + std::to_string(size) +
                  ", \"reused\": " + (reused ? "null" : "false") +
                  ", \"name\": " + (survived ? json_string(name) : "null") +
                  ", \"proposed_name\": " + json_string(proposed) + ", \"preview\": " + json_string(preview) + "}");
      continue;
    }
    // With five-character sector numbers the columns take 34 characters, and a size longer than
    // seven digits still fits.
    char line[96];
    std::snprintf(line, sizeof line, "%s  %s-%s %7lld %-6s ", cchss(run.first).c_str(), cchss(run.first).c_str(),
                  cchss(run.last).c_str(), static_cast<long long>(size), reused ? "maybe" : "no");
    cli.out() << line << padded(survived ? name : "-", 11) << " " << padded(proposed, 11) << " " << preview << "\n";
  }
  return kExitOk;
}

// Works in stages: all words are parsed before the image is touched, each ID is then matched to a
// deleted run and its name checked, the labels are restored in the index in memory, and only then
// are their sectors written and committed. A failure at any point before the commit returns
// without it, so one bad word stops the whole request.
int run_undelete(Cli& cli) {
  const Options& o = cli.o();
  struct Wanted {
    std::string arg;
    int first;
    std::optional<skfloppy::SkName> name;
  };
  std::vector<Wanted> wanted;
  for (size_t i = 1; i < o.args.size(); ++i) {
    const std::string& arg = o.args[i];
    const size_t eq = arg.find('=');
    // A word is ID or ID=NAME. Without "=" eq is npos and substr takes the whole word.
    const auto first = skfloppy::linear_from_cchss(arg.substr(0, eq));
    // The length is checked too, which holds an ID to exactly five characters whatever
    // linear_from_cchss accepts.
    if (!first || arg.substr(0, eq).size() != 5)
      return cli.usage(arg + ": an ID is the first sector of a deleted file (CCHSS, as ls --deleted shows)");
    Wanted w{arg, *first, std::nullopt};
    if (eq != std::string::npos) {
      w.name = cli.sk_name(arg.substr(eq + 1));
      if (!w.name) return kExitFailed;
    }
    wanted.push_back(w);
  }
  if (!cli.load_table()) return kExitFailed;
  if (!cli.begin_write(cli.image(), true)) return kExitFailed;
  // Every label lands in one write: all of them or none.
  pc98::DiskBatch batch(kUnit);
  std::array<uint8_t, skfloppy::kIndexImageBytes> index;
  if (const int s = skfloppy::ReadIndexRaw(kUnit, index); s != 0)
    return cli.image_fail("not an SK floppy (" + cli.disk_error(s) + ")");
  // The index is read raw and turned to ASCII once, here. The search for runs, the name checks and
  // restore_labels all work on this copy, so the conversion must come before them.
  skfloppy::to_ascii(index);
  std::vector<DeletedRun> runs;
  // A sector that cannot be read is reported as kUnreadable instead of ending the search, so one
  // bad sector does not hide the other deleted files.
  find_deleted_runs(
      index,
      [](int linear, std::span<uint8_t, 256> out) {
        return skfloppy::read_data_sector(kUnit, linear, out) == 0 ? SectorRead::kOk : SectorRead::kUnreadable;
      },
      &runs);
  std::vector<UndeletePick> picks;
  std::vector<std::string> names;
  for (const Wanted& w : wanted) {
    int found = -1;
    for (size_t r = 0; r < runs.size(); ++r)
      if (runs[r].first == w.first) found = static_cast<int>(r);
    if (found < 0) return cli.image_fail(w.arg + ": no deleted file begins at sector " + cchss(w.first));
    // A pick holds the run's position in runs, not its sector, because restore_labels gets both
    // vectors. A name given on the command line wins over the proposed one.
    UndeletePick pick{found, w.name.value_or(proposed_undelete_name(index, runs[static_cast<size_t>(found)]))};
    const std::string display = host(skfloppy::display_name(pick.name));
    if (skfloppy::find_file(index, pick.name) >= 0)
      return cli.image_fail(w.arg + ": a file named " + display + " is on the floppy");
    // The picks before this one are not in the index yet, so find_file cannot see a clash with
    // them. Names are compared normalised, so two spellings of one name also clash.
    for (const UndeletePick& p : picks)
      if (skfloppy::normalised_name(p.name) == skfloppy::normalised_name(pick.name))
        return cli.fail(w.arg + ": the name " + display + " is given twice");
    // Reached when one ID comes twice with different names; the same ID twice without names
    // already fails on the name above.
    for (const UndeletePick& p : picks)
      if (p.run == found) return cli.fail(w.arg + ": that file is named twice");
    picks.push_back(pick);
    names.push_back(display);
  }
  std::vector<int> slots;
  // Changes only the index in memory. slots gets the label slot of each pick, and the loop below
  // writes the sectors of just those slots.
  if (!restore_labels(index, runs, picks, pc98::calendar_read(), &slots))
    return cli.image_fail("no free label slot for every file (the index cylinder is full)");
  for (const int slot : slots)
    if (const int s = skfloppy::write_slot_sector(kUnit, index, slot); s != 0) return cli.image_fail(cli.disk_error(s));
  // Nothing is reported before the commit, so the output names only files whose labels are on the
  // image.
  if (!batch.commit()) return cli.image_fail(pc98::disk_last_error());
  RecordWriter records(cli.out(), o.json ? RecordForm::kJson : RecordForm::kText, true);
  // picks, names and slots run in parallel, in the order of the words on the command line.
  for (size_t i = 0; i < picks.size(); ++i) {
    const DeletedRun& run = runs[static_cast<size_t>(picks[i].run)];
    if (records.text())
      cli.out() << cchss(run.first) << " -> " << names[i] << " (slot " << slots[i] << ")\n";
    else
      records.add("{\"image\": " + json_string(cli.image()) + ", \"id\": " + json_string(cchss(run.first)) +
                  ", \"name\": " + json_string(names[i]) + ", \"slot\": " + std::to_string(slots[i]) +
                  ", \"extent\": [" + json_string(cchss(run.first)) + ", " + json_string(cchss(run.last)) + "]}");
  }
  return kExitOk;
}

// Carves texts out of the image by content, decodes them in memory, writes them in batches and
// ends with the manifest salvage.jsonl. The manifest comes last because its records say which
// texts were written. A text that cannot be written does not stop the others: it gets a null
// output in its record and makes the exit code 1.
int run_salvage(Cli& cli) {
  const Options& o = cli.o();
  if (!o.out_dir) return cli.usage("salvage needs -o DIR");
  std::optional<pc98::Utf8Style> utf8;
  if (!cli.text_form(o.utf8, &utf8)) return kExitUsage;
  if (!cli.load_table()) return kExitFailed;
  ImageVolume v;
  std::string sha256;
  if (cli.image() == "-") {
    // An image from standard input gets no hash: sha256 stays empty and the manifest says null.
    if (!cli.load_image(cli.image(), v)) return kExitFailed;
  } else {
    std::string error;
    // The image is evidence: not even a journal beside it is finished.
    if (!v.load(cli.image(), &error, o.format, &sha256, false)) return cli.image_fail(error);
  }
  // Labels are used where cylinder 0 still reads as an SK volume.
  std::vector<sktext::KnownExtent> labels;
  // An index that does not read is no failure: labels stays empty, the texts are carved by content
  // alone, and the summary says there were no labels.
  const bool indexed = v.read_index();
  if (indexed) labels = sktext::known_extents(v.index());
  // The carver fetches sectors through the callback, where false means the sector is lost.
  const auto texts = sktext::carve_texts(
      [&](int linear, std::span<uint8_t, skfloppy::kMfmSectorBytes> out) { return v.read_sector(linear, out) == 0; },
      cli.table(), labels);

  const fs::path dir = *o.out_dir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The result of create_directories is not looked at; what counts is that a directory is there
  // now, whether new or old.
  if (!fs::is_directory(dir, ec)) return cli.fail("cannot create the directory " + dir.string());
  std::string manifest = "{\"record\": \"image\", \"image\": " + json_string(cli.image()) +
                         ", \"sha256\": " + (sha256.empty() ? "null" : json_string(sha256)) +
                         ", \"format\": " + json_string(format_name(v.disk().format)) +
                         ", \"cylinder0_read\": " + (indexed ? "true" : "false") +
                         ", \"labels\": " + std::to_string(labels.size()) +
                         ", \"texts\": " + std::to_string(texts.size()) + "}\n";
  // Each text decoded in disk order, then all written.
  struct Salvaged {
    fs::path target;
    std::string bytes, label_json, error;
    int64_t words = 0;
    bool written = false;
  };
  // outputs[i] belongs to texts[i] through all three loops: this one fills in name and bytes, the
  // second error and written, and the last makes the records.
  std::vector<Salvaged> outputs(texts.size());
  std::array<uint8_t, skfloppy::kMfmSectorBytes> sector;
  for (size_t i = 0; i < texts.size(); ++i) {
    const sktext::CarvedText& t = texts[i];
    // The readable runs decoded one by one, each lost sector a mark.
    std::string text;
    std::vector<uint8_t> run;
    int64_t words = 0;
    // first and last are both part of the text. Readable sectors collect in run and are decoded
    // together, so a character or code that crosses a sector boundary is not cut; only a lost
    // sector ends a run.
    for (int n = t.first; n <= t.last; ++n) {
      if (v.read_sector(n, sector) == 0) {
        run.insert(run.end(), sector.begin(), sector.end());
        continue;
      }
      // Two bytes make a word. The size must be taken before run is moved away on the next line;
      // lost sectors add no words.
      words += static_cast<int64_t>(run.size() / 2);
      if (!run.empty()) v.decode_into(cli.table(), std::move(run), &text);
      // A moved-from vector has no certain contents; clear makes it empty for the next run.
      run.clear();
      // One mark for each lost sector: a readable sector, two lost ones and a readable one give
      // text, two marks, text.
      text += kGetaMark;
    }
    // The loop decodes a run only when it meets a lost sector, so the run that reaches the last
    // sector is decoded here.
    words += static_cast<int64_t>(run.size() / 2);
    if (!run.empty()) v.decode_into(cli.table(), std::move(run), &text);
    // Named by the first sector, and by a label's name where one fits;
    // a name read off the image becomes one safe file name.
    std::string name = cchss(t.first);
    std::string label_json = "null";
    if (t.label) {
      const skfloppy::LabelSlot slot(v.index(), t.label->slot);
      // The first sector stays in front, so texts from different places whose labels carry the
      // same name do not overwrite each other.
      name += "-" + safe_host_name(skfloppy::dos_file_name(slot.display_name()));
      label_json = "{\"slot\": " + std::to_string(t.label->slot) +
                   ", \"name\": " + json_string(host(slot.display_name())) +
                   ", \"deleted\": " + (t.label->deleted ? "true" : "false") + "}";
    } else {
      name += ".TXT";
    }
    // Done last, so that a labelled and an unlabelled name are both marked as partial in the same
    // way.
    if (partial(t)) name = partial_name(name);
    outputs[i] = {dir / name, output_bytes(text, utf8), label_json, "", words, false};
  }
  // Every text written without a name, the file system flushed once, then
  // each one named, as extract lands an image's files: no text has its
  // name before all are on the disk, and a run killed before the names
  // leaves none.  Files are held open a batch at a time.
  constexpr size_t kOpenAtOnce = 256;
  // Each batch is opened, flushed and named before the next one begins, which bounds the open
  // files: 600 texts go as 256, 256 and 88.
  for (size_t from = 0; from < outputs.size(); from += kOpenAtOnce) {
    const size_t to = std::min(outputs.size(), from + kOpenAtOnce);
    std::vector<std::unique_ptr<pc98::WholeFile>> files;
    for (size_t i = from; i < to; ++i) {
      Salvaged& out = outputs[i];
      // A place is added for every text, even one that fails to open, so files[i - from] always
      // goes with outputs[i]. A failed text leaves a null pointer there, which the later loops
      // skip.
      auto& file = files.emplace_back(std::make_unique<pc98::WholeFile>(out.target.string(), false));
      if (!file->open(&out.error) || !file->append(out.bytes, &out.error)) {
        file.reset();
        continue;
      }
    }
    // Without the flush none of the batch is known to be on the disk, so none of it is named.
    // Texts that already failed keep their own error, and the next batch is still tried.
    if (!flush_file_system(dir)) {
      const std::string why = "cannot write " + dir.string() + ": " + std::strerror(errno);
      for (size_t i = from; i < to; ++i)
        if (files[i - from]) outputs[i].error = why;
      continue;
    }
    for (size_t i = from; i < to; ++i) {
      auto& file = files[i - from];
      if (!file) continue;
      Salvaged& out = outputs[i];
      bool taken = false;
      // With no_clobber a name that is already taken counts as written, so a second run into the
      // same directory does not fail on it. Otherwise the new file takes the place of the old.
      out.written = o.no_clobber ? file->publish_new(&taken, &out.error) || taken : file->publish_over(&out.error);
    }
  }
  // The flushes above came before the files had names; this puts the directory's new entries on
  // the disk too.
  pc98::sync_directory(dir.string());
  int failures = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    const sktext::CarvedText& t = texts[i];
    const Salvaged& out = outputs[i];
    const fs::path& target = out.target;
    const std::string& bytes = out.bytes;
    const std::string& label_json = out.label_json;
    const bool written = out.written;
    const int64_t words = out.words;
    if (!written) {
      ++failures;
      cli.fail(out.error);
    }
    std::string lost;
    // Builds the inside of a JSON array: sector numbers as strings with commas between them, or
    // nothing when no sector was lost.
    for (const int n : t.unreadable) lost += std::string(lost.empty() ? "" : ", ") + json_string(cchss(n));
    char confidence[16];
    std::snprintf(confidence, sizeof confidence, "%.2f", t.confidence);
    // words counts what was read from the sectors, while bytes and sha256 describe the output
    // after decoding and conversion, so they can be checked against the file.
    manifest += "{\"record\": \"text\", \"image\": " + json_string(cli.image()) +
                ", \"output\": " + (written ? json_string(target.string()) : "null") +
                ", \"first\": " + json_string(cchss(t.first)) + ", \"last\": " + json_string(cchss(t.last)) +
                ", \"sectors\": " + std::to_string(t.last - t.first + 1) + ", \"unreadable\": [" + lost +
                "], \"partial\": " + (partial(t) ? "true" : "false") + ", \"confidence\": " + confidence +
                ", \"end\": " + json_string(end_name(t.end)) +
                ", \"after_lost\": " + (t.after_lost ? "true" : "false") + ", \"label\": " + label_json +
                ", \"words\": " + std::to_string(words) + ", \"bytes\": " + std::to_string(bytes.size()) +
                ", \"sha256\": " + json_string(sha256_hex(bytes)) + "}\n";
  }
  std::string error;
  // The manifest replaces one from an earlier run. If it cannot be written the verb fails,
  // although the texts are already in place.
  if (!write_file_replacing(dir / "salvage.jsonl", manifest, &error)) return cli.fail(error);
  cli.out() << texts.size() << " texts salvaged into " << dir.string() << (indexed ? "" : " (no labels)") << "\n";
  return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace skdisk
