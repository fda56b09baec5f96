/*
 * Builds an image's record in stages, each needing the one before: the container is loaded, the
 * index read, the volume checked, then the live files and last the deleted runs are turned into
 * text. A failure in the first two stages ends the record early as unreadable. Trouble with a
 * single file stays in that file's row, and the reading goes on.
 */
#include "skdisk/catalog/image_record.h"

#include "pc98/text/charset.h"
#include "skdisk/cli.h"
#include "skdisk/fsck.h"
#include "skdisk/sha256.h"
#include "sktext/undelete.h"

namespace skdisk::catalog {

int64_t utf8_length(std::string_view text) {
  // Counts the bytes that are not continuation bytes (10xxxxxx): "A〓" is 41 E3 80 93, so 2. The
  // text is not checked for being valid UTF-8.
  int64_t n = 0;
  for (char c : text) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

namespace {

void set_text(FileRecord* f, const std::string& sjis) {
  f->text = pc98::sjis_to_utf8_lossless(sjis);
  // The digest is of the UTF-8 form, the same bytes the catalogue stores; its writer finds an
  // existing text row by it.
  f->text_sha256 = sha256_hex(f->text);
  f->chars = utf8_length(f->text);
}

}  // namespace

void read_image_record(ImageVolume& volume, const CodeTable& table, std::optional<pc98::ImageFormat> format,
                       ImageRecord* r) {
  std::string error, sha256;
  if (!volume.load(r->path, &error, format, &sha256)) {
    // sha256 stays unset on this path: catalog_images takes an empty digest as the sign that the
    // load failed and settles the record from the file's bytes.
    r->fsck = kUnreadable;
    r->problems.push_back(error);
    return;
  }
  r->sha256 = std::move(sha256);
  r->size = static_cast<int64_t>(volume.file_size());
  r->format = format_name(volume.disk().format);
  if (!volume.read_index()) {
    const std::string why = volume.index_error();
    r->fsck = kUnreadable;
    r->problems.push_back("not an SK floppy (cylinder 0 cannot be read" + (why.empty() ? "" : ": " + why) + ")");
    return;
  }
  auto index = volume.index();
  const skfloppy::VolumeLabel label(index);
  r->volume = host(label.name());
  r->data_type = host(trimmed(label.data_type()));
  // fsck's findings, the data sectors of the files included, so that the
  // image's state here is the one fsck reports.
  for (const Finding& f : check_image(volume)) {
    if (!f.problem) continue;
    r->fsck = kProblems;
    r->problems.push_back((f.slot < 0 ? "volume: " : "slot " + std::to_string(f.slot) + ": ") + f.text);
  }
  std::string text;
  for (int s : file_slots(index)) {
    const skfloppy::LabelSlot slot(index, s);
    FileRecord f;
    f.slot = s;
    f.name = host(slot.display_name());
    f.update_count = slot.update_count();
    f.attributes = attributes(slot);
    f.label_date = host(slot.date());
    f.date = skfloppy::iso_date(slot.date());
    f.size = slot.extent_bytes();
    f.readable = volume.read_text(table, slot.name(), &text, &f.error, s);
    // A damaged file is catalogued as far as it reads, marked partial.
    if (FileDamage damage; !f.readable && !(damage = volume.file_damage(s)).whole()) {
      std::string ignored;
      text.clear();
      if (volume.salvage_text(table, s, &text, &damage, &ignored)) {
        f.readable = true;
        f.condition = "partial";
        for (const BadRun& run : damage.runs) {
          const auto a = skfloppy::cchss_from_linear(run.first), b = skfloppy::cchss_from_linear(run.last);
          if (!f.lost_sectors.empty()) f.lost_sectors += ",";
          f.lost_sectors += std::string(a.data(), a.size()) + "-" + std::string(b.data(), b.size());
        }
      }
    }
    if (f.readable) set_text(&f, text);
    r->files.push_back(std::move(f));
  }
  // The texts of deleted files, as undelete finds them.
  std::vector<DeletedRun> runs = volume.deleted_runs();
  int deleted_slot = kFirstDeletedSlot;
  for (DeletedRun& run : runs) {
    FileRecord f;
    f.slot = deleted_slot++;
    f.name = host(skfloppy::display_name(proposed_undelete_name(index, run)));
    // Name and size are taken before run.data is moved into decode_into below.
    f.size = static_cast<int64_t>(run.data.size());
    f.condition = "deleted";
    f.readable = true;
    text.clear();
    volume.decode_into(table, std::move(run.data), &text);
    set_text(&f, text);
    r->files.push_back(std::move(f));
  }
}

}  // namespace skdisk::catalog
