/*
 * Turns what an extraction found into JSON objects of one line each, and counts the marks a text
 * conversion left behind. The records are joined up by hand in a fixed key order: host text passes
 * through json_string, and values that are not known are written as null, so a reader finds the
 * same keys whether or not an image could be read. A file's damage is nested in its record through
 * damage_json.
 */
#include "skdisk/manifest.h"

#include "pc98/text/sjis.h"
#include "skdisk/extract.h"
#include "skdisk/json.h"
#include "skfloppy/volume.h"

namespace skdisk {

namespace {

std::string string_or_null(const std::string& s) { return s.empty() ? "null" : json_string(s); }

}  // namespace

MarkCount count_marks(std::string_view sjis) {
  // Every mark's first byte is EBh or EFh, which as a first byte stands for
  // nothing else; the rare other ones are second bytes.  A byte is a first
  // byte when the run of possible first bytes just before it is even: any
  // other byte ends a character.
  MarkCount count;
  for (const char lead : {'\xEB', '\xEF'}) {
    // A first byte at the very end has no second byte to form a mark with, so the search stops
    // there.
    for (size_t at = sjis.find(lead); at != std::string_view::npos && at + 1 < sjis.size();
         at = sjis.find(lead, at + 1)) {
      size_t run = 0;
      while (run < at && pc98::sjis::is_lead(static_cast<uint8_t>(sjis[at - 1 - run]))) ++run;
      // In 88 EB EB E8 the EB at offset 1 has one possible first byte before it, so it is a second
      // byte and is passed over; the EB at offset 2 has two, so EB E8 counts as unmapped.
      if (run % 2 != 0) continue;
      switch (static_cast<uint16_t>(static_cast<uint8_t>(lead) << 8 | static_cast<uint8_t>(sjis[at + 1]))) {
        case 0xEBE8: ++count.unmapped; break;
        case 0xEBEA:
        case 0xEF6D:
        case 0xEBEB:
        case 0xEF6E:
        case 0xEBE9:
        case 0xEF6F:
        case 0xEBD3:
        case 0xEBD4: ++count.marks; break;
        default: break;
      }
    }
  }
  return count;
}

std::string damage_json(const FileDamage& damage) {
  std::string runs;
  for (const BadRun& r : damage.runs) {
    const auto a = skfloppy::cchss_from_linear(r.first), b = skfloppy::cchss_from_linear(r.last);
    runs += std::string(runs.empty() ? "" : ", ") + "{\"first\": \"" + std::string(a.data(), a.size()) +
            "\", \"last\": \"" + std::string(b.data(), b.size()) + "\", \"why\": \"" + fault_name(r.fault) + "\"}";
  }
  return "{\"sectors\": [" + runs + "], \"words_lost\": " + std::to_string(damage.words_lost()) + "}";
}

std::string image_record(const ImageRecord& r) {
  // The size is given only beside a checksum: a file that cannot be read would otherwise show the
  // default 0, as if it were empty.
  std::string out = "{\"record\": \"image\", \"image\": " + json_string(r.path) +
                    ", \"size\": " + (r.sha256.empty() ? "null" : std::to_string(r.size)) +
                    ", \"sha256\": " + string_or_null(r.sha256) + ", \"format\": " + string_or_null(r.format);
  if (r.read) {
    out += ", \"volume\": " + json_string(r.volume) + ", \"data_type\": " + json_string(r.data_type);
    out += ", \"fsck\": {" + findings_json(r.findings) + "}";
  } else {
    out += ", \"volume\": null, \"data_type\": null, \"fsck\": null";
  }
  return out + ", \"error\": " + string_or_null(r.error) + "}\n";
}

std::string file_record(const FileRecord& r) {
  const std::string iso = skfloppy::iso_date(r.date);
  auto number = [](int64_t n) { return n < 0 ? std::string("null") : std::to_string(n); };
  // "mtime" says where the written file's time came from, not the time itself: an empty iso means
  // the label's date gave none. Counts still at -1 come out as null.
  return "{\"record\": \"file\", \"image\": " + json_string(r.image) + ", \"slot\": " + std::to_string(r.slot) +
         ", \"name\": " + json_string(r.name) + ", \"output\": " + string_or_null(r.output) +
         ", \"date\": " + json_string(r.date) + ", \"iso_date\": " + string_or_null(iso) + ", \"mtime\": " +
         (r.output.empty() ? "null"
          : iso.empty()    ? "\"time of writing\""
                           : "\"label date\"") +
         ", \"words\": " + number(r.words) + ", \"bytes\": " + number(r.bytes) +
         ", \"sha256\": " + string_or_null(r.sha256) + ", \"lost\": {\"unmapped\": " + std::to_string(r.lost.unmapped) +
         ", \"marks\": " + std::to_string(r.lost.marks) + ", \"read_error\": " + string_or_null(r.read_error) +
         "}, \"error\": " + string_or_null(r.error) + ", \"partial\": " + (r.partial ? "true" : "false") +
         ", \"damage\": " + (r.damage.whole() ? "null" : damage_json(r.damage)) + "}\n";
}

}  // namespace skdisk
