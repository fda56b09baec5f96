/*
 * Turns the labels of an SK floppy into a list of findings, in three stages that share the Finding
 * vector. check_volume looks at the bytes of cylinder 0 alone, slot by slot, carrying the names
 * and extents of earlier slots along so that each new one is compared with them. check_image
 * starts from that list and adds what the sectors and the container itself show; its volume must
 * have had a successful read_index first. findings_json splits the finished list into problems and
 * notes.
 */
#include "skdisk/fsck.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "pc98/text/charset.h"
#include "skdisk/json.h"

namespace skdisk {

namespace {

using skfloppy::LabelSlot;
namespace label = skfloppy::label;

// Makes any label field printable: bytes 20h to 7Eh stay, others become \xHH, so 81h is written
// \x81. The cast to unsigned comes first because a negative char would index hex out of range.
std::string quoted(std::string_view field) {
  std::string out = "\"";
  for (char c : field) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      static const char* hex = "0123456789ABCDEF";
      out += "\\x";
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    }
  }
  return out + "\"";
}

// The array is copied by its length, so it needs no terminator.
std::string cchss(int linear) {
  const auto a = skfloppy::cchss_from_linear(linear);
  return std::string(a.data(), a.size());
}

// Both begin and end are sectors of the file, as linear numbers; the overlap test relies on that.
struct FileExtent {
  int slot;
  int begin;
  int end;
};

}  // namespace

// The slot must be uniform: blanks and zeros mixed count as not blank.
bool free_slot_is_blank(const skfloppy::LabelSlot& slot) {
  const auto bytes = slot.bytes();
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == ' '; }) ||
         std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

std::vector<Finding> check_volume(skfloppy::IndexImage image) {
  std::vector<Finding> out;
  auto problem = [&](int slot, std::string text) { out.push_back({slot, true, std::move(text)}); };

  const std::string_view image_view(reinterpret_cast<const char*>(image.data()), image.size());
  if (image_view.substr(skfloppy::kErrorMapOffset, 5) != "ERMAP")
    problem(-1, "error map record does not begin with ERMAP");
  skfloppy::VolumeLabel volume(image);
  if (!volume.valid()) {
    // Without VOL1 the name and data type are not looked at, since the fields may hold anything;
    // the slots are still checked.
    problem(-1, "volume label does not begin with VOL1");
  } else {
    if (!skfloppy::is_valid_volume_name(volume.name()))
      problem(-1, "volume name " + quoted(volume.name()) + " breaks the naming rules");
    const std::string type = volume.data_type();
    // An unusual data type is filed as a note, so by itself it leaves the volume clean.
    if (std::none_of(skfloppy::kDataTypes.begin(), skfloppy::kDataTypes.end(),
                     [&](const char* t) { return type == t; }))
      out.push_back({-1, false, "data type " + quoted(type) + " is none of the standard ones"});
  }

  std::vector<FileExtent> extents;
  std::vector<std::pair<int, skfloppy::SkName>> names;
  bool whole_disk = false;
  int files = 0;
  for (int s = 0; s < skfloppy::kSlotCount; ++s) {
    LabelSlot slot(image, s);
    // Tested before is_file and not counted in files, so the label of a fresh floppy never goes
    // through the name and extent checks.
    if (slot.is_whole_disk()) {
      whole_disk = true;
      continue;
    }
    if (!slot.is_file()) {
      if (slot.state() == skfloppy::SlotState::kFree && !free_slot_is_blank(slot))
        problem(s, "slot holds neither a label nor the blank pattern (begins " + quoted(slot.field(0, 8)) + ")");
      continue;
    }
    ++files;
    const skfloppy::SkName name = skfloppy::normalised_name(slot.name());
    // Only the first eight of the ten characters count: blanks there with something in the last
    // two still make a nameless file.
    if (std::all_of(name.begin(), name.begin() + 8, [](char c) { return c == ' '; }))
      problem(s, "file label without a name");
    // A name that would be a path, or move the cursor of a terminal, when
    // a program uses it as it stands.
    const std::string_view stored(name.data(), name.size());
    // Shift-JIS lead bytes are negative where char is signed; without the cast they would all pass
    // as below 20h.
    if (std::any_of(stored.begin(), stored.end(), [](char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; }))
      problem(s, "name " + quoted(stored) + " holds control bytes");
    if (stored.find('/') != std::string_view::npos || stored.find('\\') != std::string_view::npos ||
        stored.find("..") != std::string_view::npos)
      problem(s, "name " + quoted(stored) + " holds a path (/, \\ or ..)");
    // The later slot of a pair gets the finding, and only against the first match: with one name
    // in slots 3, 5 and 9, both 5 and 9 are reported as the same as 3.
    for (const auto& [other, other_name] : names)
      if (other_name == name) {
        problem(s, "same name as slot " + std::to_string(other) + " (" + slot.display_name() + ")");
        break;
      }
    // Recorded before the addresses are checked, so a file with a broken extent still takes part
    // in the search for duplicates.
    names.emplace_back(s, name);

    struct Field {
      const char* what;
      int offset;
      std::optional<int> value;
    };
    const std::array<Field, 3> fields = {{{"beginning of extent", label::kExtentBegin, slot.extent_begin()},
                                          {"end of extent", label::kExtentEnd, slot.extent_end()},
                                          {"end of data", label::kEndOfData, slot.end_of_data()}}};
    // All three fields are reported before the slot is given up; the comparisons below dereference
    // each value and need them all.
    bool addresses = true;
    for (const Field& f : fields)
      if (!f.value) {
        problem(s, std::string(f.what) + " " + quoted(slot.field(f.offset, 5)) + " is no sector address");
        addresses = false;
      }
    if (!addresses) continue;
    const int begin = *fields[0].value, end = *fields[1].value, eod = *fields[2].value;
    if (begin < skfloppy::kDataFirstLinear || end > skfloppy::kDataLastLinear || begin > skfloppy::kDataLastLinear ||
        end < skfloppy::kDataFirstLinear)
      problem(s, "extent " + cchss(begin) + "-" + cchss(end) + " lies outside the data area 01001-74126");
    // A reversed extent covers no sectors, so it is left out of extents and of the overlap test.
    // One that merely lies outside the data area goes on through the remaining checks.
    if (end < begin) {
      problem(s, "end of extent " + cchss(end) + " lies before its beginning " + cchss(begin));
      continue;
    }
    // End of data is the sector after the last one used, so a full extent has eod == end + 1 and
    // no finding. With an extent of 100-125, 126 is right, 100 or less means no data, 127 lies
    // past the end, and 120 leaves sectors 120 to 125 unused. At most one of the three is
    // reported.
    if (eod <= begin)
      problem(s, "end of data " + cchss(eod) + " is not after the beginning " + cchss(begin));
    else if (eod > end + 1)
      problem(s, "end of data " + cchss(eod) + " lies past the end of the extent " + cchss(end));
    else if (eod <= end)
      problem(s, "end of data " + cchss(eod) + " leaves sectors of the extent (to " + cchss(end) +
                     ") outside the file's size");
    // Two inclusive ranges meet when each begins no later than the other ends: 100-110 and 110-120
    // share a sector, 100-110 and 111-120 do not. Every earlier slot that overlaps gets its own
    // finding.
    for (const FileExtent& e : extents)
      if (begin <= e.end && e.begin <= end)
        problem(s, "extent " + cchss(begin) + "-" + cchss(end) + " overlaps slot " + std::to_string(e.slot) + " (" +
                       cchss(e.begin) + "-" + cchss(e.end) + ")");
    extents.push_back({s, begin, end});
  }
  // Decided after the loop because the whole-disk label and the files may come in any slot order.
  if (whole_disk && files > 0)
    problem(0, "whole-disk label of a fresh floppy beside " + std::to_string(files) + " file label(s)");
  return out;
}

std::vector<Finding> check_image(ImageVolume& volume) {
  std::vector<Finding> findings = check_volume(volume.index());
  // The data sectors of every file, as the reader would read them.
  for (int s : file_slots(volume.index())) {
    const LabelSlot slot(volume.index(), s);
    const auto begin = slot.extent_begin(), eod = slot.end_of_data();
    // check_volume has already filed a problem for such a label, and there is no range to read.
    if (!begin || !eod || *eod <= *begin) continue;
    // The lower bound keeps a bad extent from pulling cylinder 0 into the file's sectors; the
    // upper one is eod - 1 because eod itself is not read, and unreadable clamps it to the disk.
    for (const auto& bad : volume.unreadable(std::max(*begin, skfloppy::kDataFirstLinear), *eod - 1))
      findings.push_back(
          {s, true, pc98::sjis_to_utf8_lossless(slot.display_name()) + ": " + volume.unreadable_why(bad)});
  }
  // A broken container is a problem even where no file lies: the sectors
  // it held are lost.
  for (const pc98::ContainerFault& fault : volume.disk().faults)
    findings.push_back(
        {-1, true, "the image file is broken at " + pc98::container_fault_text(fault, volume.disk().format)});
  return findings;
}

// Returns members without the enclosing braces, so the caller supplies those and may add members
// of its own. Notes alone leave clean true.
std::string findings_json(const std::vector<Finding>& findings) {
  bool clean = true;
  std::string problems, notes;
  for (const Finding& f : findings) {
    // Each list tests its own string for emptiness to place the comma, so problems and notes may
    // alternate in the input.
    std::string& to = f.problem ? problems : notes;
    if (f.problem) clean = false;
    to += std::string(to.empty() ? "" : ", ") + "{\"slot\": " + (f.slot < 0 ? "null" : std::to_string(f.slot)) +
          ", \"text\": " + json_string(f.text) + "}";
  }
  return std::string("\"clean\": ") + (clean ? "true" : "false") + ", \"problems\": [" + problems + "], \"notes\": [" +
         notes + "]";
}

}  // namespace skdisk
