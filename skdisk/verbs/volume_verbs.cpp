// The verbs on whole volumes: mkfs formats a fresh SK floppy, fsck checks
// every label and the data sectors they name, convert copies an image into
// another container format.
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "pc98/disk/disk_bios.h"
#include "pc98/disk/image_store.h"
#include "skdisk/fsck.h"
#include "skdisk/json.h"
#include "skdisk/records.h"
#include "skdisk/verbs/verbs.h"
#include "skfloppy/commands.h"
#include "skfloppy/disk.h"
#include "skfloppy/ebcdic.h"
#include "skfloppy/label_edit.h"
#include "skfloppy/volume.h"

namespace skdisk {

namespace fs = std::filesystem;

namespace {

// What the container to cannot keep of the image from, one line each.
std::vector<std::string> losses(const pc98::DiskImage& from, pc98::ImageFormat to) {
  std::vector<std::string> lost;
  // However many faults there are, they share one line: the count, then the text of the first as
  // an example.
  if (!from.faults.empty())
    lost.push_back(std::to_string(from.faults.size()) +
                   " broken part(s) of the file: their sectors cannot be read and are not in the copy (" +
                   pc98::container_fault_text(from.faults.front(), from.format) + ")");
  if (to == pc98::ImageFormat::kRaw) {
    size_t deleted = 0, errors = 0, unformatted = 0, gap = 0;
    for (const pc98::ImageTrack& t : from.tracks) {
      // An unformatted track before the last formatted one: raw holds it
      // as a track of zeros.
      if (!t.formatted()) {
        // Unformatted tracks wait in gap until a formatted one follows. For formatted, blank,
        // blank, formatted, blank, the fourth track moves 2 into unformatted; the last blank stays
        // in gap and is not reported, as no formatted track comes after it.
        ++gap;
        continue;
      }
      unformatted += gap;
      gap = 0;
      for (const pc98::ImageSector& s : t.sectors) {
        deleted += s.deleted;
        errors += s.crc_error;
      }
    }
    if (unformatted != 0)
      lost.push_back(counted(unformatted, "unformatted track") +
                     (unformatted == 1 ? " becomes a track" : " become tracks") + " of zeros in raw");
    if (deleted != 0)
      lost.push_back(counted(deleted, "sector") + (deleted == 1 ? " loses its" : " lose their") +
                     " deleted-data mark (raw keeps no marks)");
    if (errors != 0)
      lost.push_back(counted(errors, "sector") +
                     (errors == 1 ? " loses its data-error mark and reads" : " lose their data-error mark and read") +
                     " as good in raw");
  }
  // These lines depend on the container being left, so D88 to D88 reports neither the flag nor the
  // further disks.
  if (from.format == pc98::ImageFormat::kD88 && to != pc98::ImageFormat::kD88) {
    if (from.write_protected) lost.push_back("the D88 write-protect flag is not kept");
    if (!from.d88_more_disks.empty())
      lost.push_back("the further disks of the D88 file (" + std::to_string(from.d88_more_disks.size()) +
                     " bytes) are not kept");
  }
  // rfind from position 0 can match only at the start, so this is a prefix test: a comment that
  // begins with "skdisk " goes without a warning.
  if (from.format == pc98::ImageFormat::kImd && to != pc98::ImageFormat::kImd && !from.imd_comment.empty() &&
      from.imd_comment.rfind("skdisk ", 0) != 0)
    lost.push_back("the IMD comment is not kept");
  return lost;
}

}  // namespace

// Checks the volume name and data type before touching the image, then formats, describes the
// container and writes the labels inside one batch. Every return before commit leaves that batch
// uncommitted.
int run_mkfs(Cli& cli) {
  const Options& o = cli.o();
  // Upper case comes before the check, so a name typed in small letters is judged, and later
  // written, in capitals.
  const std::string volume = skfloppy::upcase_sjis(o.volume_name.value_or("A"));
  if (!skfloppy::is_valid_volume_name(volume))
    return cli.usage("\"" + volume + "\" is no volume name (1-6 letters or digits, a letter first)");
  const std::string type = skfloppy::upcase_sjis(o.data_type.value_or("TEXT"));
  if (std::none_of(skfloppy::kDataTypes.begin(), skfloppy::kDataTypes.end(), [&](const char* t) { return type == t; }))
    return cli.usage("the data type is one of TEXT INJI MULT DTCT FONT H101");
  const std::string& path = cli.image();
  if (!cli.may_replace(path, "formats")) return kExitFailed;
  if (!cli.begin_write(path, false)) return kExitFailed;
  // Format and labels land as one: a failure leaves the file as it was.
  pc98::DiskBatch batch(kUnit);
  if (const int s = skfloppy::FormatSkDisk(kUnit, {}); s != 0) return cli.image_fail(cli.disk_error(s));
  pc98::disk_edit_container(kUnit, [&](pc98::DiskImage& d) { describe_container(d, volume, true); });
  // The array starts uninitialised. fresh_volume has to fill it first, and to_ebcdic then converts
  // it in place just before it goes to the label cylinder.
  std::array<uint8_t, skfloppy::kIndexImageBytes> image;
  skfloppy::fresh_volume(image, volume, type);
  skfloppy::to_ebcdic(image);
  if (const int s = skfloppy::WriteLabelCylinder(kUnit, image); s != 0) return cli.image_fail(cli.disk_error(s));
  // A failure of the host file is the more telling reason, so it is asked for first; the disk's
  // last error stands in when there is none.
  if (!batch.commit()) {
    const std::string host = cli.host_failure();
    return cli.image_fail(host.empty() ? pc98::disk_last_error() : host);
  }
  return kExitOk;
}

// Goes through every image even after a failure. The exit code turns to failed, and stays so, once
// an image cannot be opened or has a problem; notes alone leave it at success.
int run_fsck(Cli& cli) {
  const auto form = record_form(cli);
  if (!form) return kExitUsage;
  std::vector<std::string> images, rest;
  bool several = false;
  if (const int code = verb_images(cli, 0, &images, &rest, &several); code != kExitOk) return code;
  RecordWriter records(cli.out(), *form, several);
  int code = kExitOk;
  for (const std::string& path : images) {
    ImageVolume v;
    std::string why;
    if (!cli.open_volume(path, v, false, &why)) {
      // Every image given has its line on stdout, an unreadable one too.
      if (records.text())
        cli.out() << visible(path) << ": cannot be checked: " << visible(why) << "\n";
      else
        records.add(image_error_record(path, why));
      code = kExitFailed;
      continue;
    }
    const std::vector<Finding> findings = check_image(v);
    // Notes are findings too but do not count here. Two problems and a note print three lines and
    // a total of two; a lone note prints its line and then "clean".
    const int problems =
        static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return f.problem; }));
    if (problems > 0) code = kExitFailed;
    if (!records.text()) {
      records.add("{\"image\": " + json_string(path) + ", " + findings_json(findings) + "}");
      continue;
    }
    // Each line names its image, for grep over many.
    const std::string shown_path = visible(path);
    // A negative slot marks a finding about the volume as a whole, not about one label.
    for (const Finding& f : findings)
      cli.out() << shown_path << ": " << (f.slot < 0 ? std::string("volume") : "slot " + std::to_string(f.slot)) << ": "
                << (f.problem ? "" : "note: ") << visible(f.text) << "\n";
    cli.out() << shown_path << ": "
              << (problems == 0 ? std::string("clean") : counted(static_cast<size_t>(problems), "problem")) << "\n";
  }
  return code;
}

// Settles the target format and whether the target may be written before it loads the source. The
// converted bytes are complete in memory before the target is locked and replaced.
int run_convert(Cli& cli) {
  const Options& o = cli.o();
  const std::string& in = o.args[0];
  const std::string& out = o.args[1];
  const bool to_stdout = out == "-";
  // --to wins over the file name. Standard output has no name to go by, so without --to the format
  // stays empty and the next line refuses it.
  const auto to = o.to ? o.to : to_stdout ? std::nullopt : pc98::image_format_named_by(out);
  if (!to && to_stdout) return cli.usage("convert IN -: standard output needs --to FORMAT");
  if (!to) return cli.usage(out + ": the name tells no image format (.img .d88 .d98 .imd); --to names it");
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link also counts as already there and
  // is kept. Keeping the file is a success.
  if (!to_stdout && o.no_clobber && fs::exists(fs::symlink_status(out, ec))) {
    cli.err() << "skdisk: " << out << ": already there, kept (--no-clobber)\n";
    return kExitOk;
  }
  if (!to_stdout && !cli.may_replace(out, "replaces")) return kExitFailed;
  ImageVolume v;
  if (!cli.load_image(in, v)) return kExitFailed;
  // This must see the disk as loaded: once image.format is set to the target, the comparisons of
  // old and new container would find no difference. The warnings go to the error stream, which
  // keeps them out of an image written to standard output.
  for (const std::string& lost : losses(v.disk(), *to)) cli.err() << "skdisk: warning: " << out << ": " << lost << "\n";
  pc98::DiskImage image = v.disk();
  image.format = *to;
  // A disk whose index cannot be read is still converted, with an empty volume name in its
  // description.
  describe_container(image, v.read_index() ? trimmed(skfloppy::VolumeLabel(v.index()).name()) : "", true);
  std::string error;
  // An image the target format cannot hold fails here, while the target file is still untouched.
  const auto bytes = pc98::serialise_image(image, &error);
  if (!bytes) return cli.fail(out + ": " + error);
  if (to_stdout) {
    // Written by length, as image bytes may include zeros that would end a C string.
    cli.out().write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    return kExitOk;
  }
  // Declared at function level so that it is still in scope while the file is replaced below.
  pc98::ImageLock lock;
  if (!lock.acquire(out, &error)) return cli.fail(out + ": " + error);
  if (!pc98::write_file_atomic(out, *bytes, &error)) return cli.fail(error);  // it names the file
  return kExitOk;
}

}  // namespace skdisk
