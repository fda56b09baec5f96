/*
 * Reads and edits the readable image of cylinder 0 in place: VolumeLabel and LabelSlot are windows
 * on its bytes, so a setter changes the caller's image at once, and nothing here touches the
 * floppy. Extents are stored as CCHSS digits and turned into linear sector numbers, from which
 * sizes, free space and the next write position are computed. Names are brought to one stored form
 * before they are compared. fresh_volume fills a whole image; its slot 0 must keep matching
 * LabelSlot::is_whole_disk, by which the file search and the space sum skip it.
 */
#include "skfloppy/volume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pc98/text/sjis.h"

namespace skfloppy {

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Copies text without padding and cuts it at the end of r. offset must not exceed r.size(), or the
// unsigned subtraction wraps and no longer limits the copy.
void put(std::span<uint8_t> r, int offset, std::string_view text) {
  const size_t n = std::min(text.size(), r.size() - static_cast<size_t>(offset));
  std::memcpy(r.data() + offset, text.data(), n);
}

std::string_view view(std::span<const uint8_t> r, int offset, int length) {
  return {reinterpret_cast<const char*>(r.data()) + offset, static_cast<size_t>(length)};
}

bool is_blank(uint8_t c) { return c == ' '; }

}  // namespace

// --- Sector addresses ---

std::optional<int> linear_from_cchss(std::string_view cchss) {
  if (cchss.size() != 5) return std::nullopt;
  for (char c : cchss)
    if (!is_digit(static_cast<uint8_t>(c))) return std::nullopt;
  const int cylinder = (cchss[0] - '0') * 10 + (cchss[1] - '0');
  const int head = cchss[2] - '0';
  const int sector = (cchss[3] - '0') * 10 + (cchss[4] - '0');
  // The cylinder is not range-checked, so cylinder 0 passes too and gives numbers below the data
  // area. "74126" gives 74*52 + 26 + 26 = 3900.
  if (head > 1 || sector < 1 || sector > kSectorsPerTrack) return std::nullopt;
  return cylinder * 52 + head * 26 + sector;
}

std::array<char, 5> cchss_from_linear(int linear) {
  // 5200 is "99126", the last address that two cylinder digits can hold.
  if (linear < 1 || linear > 99 * 52 + 52) return {'0', '0', '0', '0', '0'};
  const SectorAddress a = address_from_linear(linear);
  return {static_cast<char>('0' + a.cylinder / 10), static_cast<char>('0' + a.cylinder % 10),
          static_cast<char>('0' + a.head), static_cast<char>('0' + a.sector / 10),
          static_cast<char>('0' + a.sector % 10)};
}

SectorAddress address_from_linear(int linear) {
  // Linear numbers start at 1, so the division needs the shift to 0: 53 becomes 52, which is track
  // 2, offset 0, hence cylinder 1, head 0, sector 1.
  const int n = linear - 1;
  const int track = n / kSectorsPerTrack;
  return {track / 2, track % 2, n % kSectorsPerTrack + 1};
}

// --- Volume label ---

bool VolumeLabel::valid() const { return view(r_, 0, 4) == "VOL1"; }

std::string VolumeLabel::name() const {
  std::string n(view(r_, 4, 6));
  while (!n.empty() && n.back() == ' ') n.pop_back();
  return n;
}

void VolumeLabel::set_name(std::string_view name) {
  // put does not pad, so the blanks go in first; otherwise the tail of a longer old name would
  // survive.
  std::memset(r_.data() + 4, ' ', 6);
  put(r_, 4, name.substr(0, 6));
}

std::string VolumeLabel::data_type() const { return std::string(view(r_, 37, 4)); }

void VolumeLabel::set_data_type(std::string_view type) {
  std::memset(r_.data() + 37, ' ', 4);
  put(r_, 37, type.substr(0, 4));
}

bool is_valid_volume_name(std::string_view name) {
  if (name.empty() || name.size() > 6) return false;
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (!upper(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return upper(c) || (c >= '0' && c <= '9'); });
}

// --- Label slots ---

bool LabelSlot::is_file() const { return r_[0] == 'H' && r_[1] == 'D'; }
bool LabelSlot::starts_with_h() const { return r_[0] == 'H'; }

bool LabelSlot::is_whole_disk() const {
  // The fresh floppy's label: slot 0, name DATA with a blank extension,
  // the whole data area as extent and nothing written yet.  A file that
  // merely has the name DATA-01 is no such label.
  return index_ == 0 && is_file() && view(r_, label::kName, 10) == "DATA      " &&
         view(r_, label::kExtentBegin, 5) == "01001" && view(r_, label::kExtentEnd, 5) == "74126" &&
         view(r_, label::kEndOfData, 5) == "01001";
}

SlotState LabelSlot::state() const {
  // Must be tested before is_file, which is also true for the whole-disk label.
  if (is_whole_disk()) return SlotState::kWholeDisk;
  if (is_file()) return SlotState::kFile;
  if (view(r_, 0, 4) == "DDR1") return SlotState::kPlaceholder;
  return SlotState::kFree;
}

SkName LabelSlot::name() const {
  SkName n;
  std::memcpy(n.data(), r_.data() + label::kName, n.size());
  return n;
}

void LabelSlot::set_name(const SkName& name) { std::memcpy(r_.data() + label::kName, name.data(), name.size()); }

std::string LabelSlot::display_name() const { return skfloppy::display_name(name()); }

int LabelSlot::update_count() const {
  auto digit = [](uint8_t c) { return is_digit(c) ? c - '0' : 0; };
  // A blank counts as 0 in its own place: " 5" gives 5, but "5 " gives 50.
  return digit(r_[label::kCount]) * 10 + digit(r_[label::kCount + 1]);
}

bool LabelSlot::attribute(int which) const {
  if (which < 0 || which > 3) return false;
  const uint8_t c = r_[label::kAttrK + which];
  // Any other byte counts as set, not just the letter that set_attribute stores.
  return !is_blank(c) && c != kAttributeCleared;
}

void LabelSlot::set_attribute(int which, bool set) {
  if (which < 0 || which > 3) return;
  r_[label::kAttrK + which] = set ? static_cast<uint8_t>(kAttributeLetters[which]) : kAttributeCleared;
}

std::string_view LabelSlot::field(int offset, int length) const {
  if (offset < 0 || length < 0 || offset + length > kRecordBytes) return {};
  // The view points into the image, so it changes with later edits and must not outlive the
  // buffer.
  return view(r_, offset, length);
}

void LabelSlot::set_field(int offset, std::string_view text) {
  if (offset < 0 || offset >= kRecordBytes) return;
  put(r_, offset, text);
}

std::optional<int> LabelSlot::extent_begin() const { return linear_from_cchss(view(r_, label::kExtentBegin, 5)); }
std::optional<int> LabelSlot::extent_end() const { return linear_from_cchss(view(r_, label::kExtentEnd, 5)); }
std::optional<int> LabelSlot::end_of_data() const { return linear_from_cchss(view(r_, label::kEndOfData, 5)); }

int64_t LabelSlot::extent_bytes() const {
  const auto b = extent_begin(), e = extent_end();
  if (!b || !e || *e < *b) return 0;
  // Both ends belong to the extent: "01001" to "01001" is one sector, 256 bytes.
  return int64_t{*e - *b + 1} * kMfmSectorBytes;
}

std::string LabelSlot::date() const { return std::string(view(r_, label::kDate, 6)); }

// --- Dates ---

std::optional<LabelDate> label_date(std::string_view yymmdd) {
  if (yymmdd.size() != 6 || !std::all_of(yymmdd.begin(), yymmdd.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  auto two = [&](size_t at) { return (yymmdd[at] - '0') * 10 + (yymmdd[at + 1] - '0'); };
  const LabelDate d{full_year(two(0)), two(2), two(4)};
  static constexpr std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = d.year % 4 == 0 && (d.year % 100 != 0 || d.year % 400 == 0);
  // The table allows 29 days in February, so the leap test has to refuse the 29th in other years:
  // "000229" is a date, "990229" is none.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > kDays[static_cast<size_t>(d.month - 1)] ||
      (d.month == 2 && d.day == 29 && !leap))
    return std::nullopt;
  return d;
}

std::string iso_date(std::string_view yymmdd) {
  const auto d = label_date(yymmdd);
  if (!d) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->year, d->month, d->day);
  return buf;
}

// --- Names ---

SkName normalised_name(SkName name) {
  // "1 " becomes " 1"; two characters, two blanks or an already right-aligned one stay as they
  // are, so applying this twice does no harm.
  if (name[8] != ' ' && name[9] == ' ') {
    name[9] = name[8];
    name[8] = ' ';
  }
  return name;
}

std::optional<SkName> sk_name_from_display(std::string_view display) {
  std::string up(display);
  pc98::sjis::upcase_ascii(up);
  size_t sep = std::string::npos;
  for (size_t i = 0; i < up.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(up[i]);
    // The second byte of a Shift-JIS pair is stepped over, so it is never taken for a separator or
    // for another lead byte.
    if (pc98::sjis::is_lead(c)) {
      ++i;
      continue;
    }
    if (c == '-' || c == '.') {
      sep = i;
      break;
    }
  }
  const std::string_view all(up);
  const std::string_view base = all.substr(0, sep);
  const std::string_view ext = sep == std::string::npos ? std::string_view{} : all.substr(sep + 1);
  // Lengths are in bytes, so a double-byte character uses two of the eight. Without a separator
  // ext is empty; "AB-" therefore gives the same name as "AB".
  if (base.empty() || base.size() > 8 || ext.size() > 2) return std::nullopt;
  SkName n;
  n.fill(' ');
  std::copy(base.begin(), base.end(), n.begin());
  std::copy(ext.begin(), ext.end(), n.begin() + 8);
  return normalised_name(n);
}

std::string display_name(const SkName& name) {
  std::string base(name.data(), 8);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::string ext(name.data() + 8, 2);
  // A right-aligned single character keeps its blank: stored " 1" after AB shows as "AB- 1", which
  // sk_name_from_display turns back into the same ten bytes.
  if (ext == "  ") return base;
  return base + "-" + ext;
}

namespace {
// Read-only use of the slot accessors over a const image.
LabelSlot const_slot(ConstIndexImage image, int s) {
  // The cast drops const, so callers must stay with the reading accessors; a setter would write
  // into an image the caller passed as const.
  return LabelSlot(IndexImage(const_cast<uint8_t*>(image.data()), kIndexImageBytes), s);
}
}  // namespace

int find_file(ConstIndexImage image, const SkName& name) {
  // Stored names may hold a single extension character on either side, so both sides are
  // normalised before the comparison.
  const SkName want = normalised_name(name);
  for (int s = 0; s < kSlotCount; ++s) {
    const uint8_t* r = image.data() + slot_offset(s);
    if (r[0] != 'H' || r[1] != 'D') continue;
    if (s == 0 && const_slot(image, 0).is_whole_disk()) continue;  // no file
    SkName have;
    std::memcpy(have.data(), r + label::kName, have.size());
    if (normalised_name(have) == want) return s;
  }
  return -1;
}

// --- Sizes ---

int64_t used_bytes(ConstIndexImage image) {
  int64_t used = 0;
  for (int s = 0; s < kSlotCount; ++s) {
    const LabelSlot slot = const_slot(image, s);
    // The whole-disk label is left out because its extent covers the whole data area and would
    // make a fresh floppy look full.
    if (slot.state() == SlotState::kFile) used += slot.extent_bytes();
  }
  return used;
}

int free_kilobytes(ConstIndexImage image) {
  const int64_t free_bytes = kDataAreaBytes - used_bytes(image);
  // Rounds down. Labels with overlapping extents can add up to more than the area, hence the floor
  // at 0. A fresh floppy gives 985,088 / 1,024 = 962.
  return free_bytes <= 0 ? 0 : static_cast<int>(free_bytes / 1024);
}

int next_free_linear(ConstIndexImage image) {
  int next = kDataFirstLinear;
  for (int s = 0; s < kSlotCount; ++s) {
    const LabelSlot slot = const_slot(image, s);
    // Skips the "DDR1" placeholders: their end of data "75001" is 3901, past the last data sector,
    // and would leave no room for a file.
    if (!slot.starts_with_h()) continue;
    // The end of data is used as the next free sector itself, with no 1 added; the fresh label's
    // "01001" therefore leaves the result at 53.
    if (const auto end = slot.end_of_data()) next = std::max(next, *end);
  }
  return next;
}

// --- Fresh volume ---

void fresh_volume(IndexImage image, std::string_view volume_name, std::string_view data_type) {
  std::memset(image.data(), ' ', image.size());
  std::memset(image.data() + 6656, 0, image.size() - 6656);  // slots 45-70
  put(image, kErrorMapOffset, "ERMAP");
  std::span<uint8_t> vol = image.subspan(kVolumeLabelOffset, kRecordBytes);
  put(vol, 0, "VOL1A");
  put(vol, 37, "TEXT");
  put(vol, 71, "M");
  put(vol, 75, "1");
  put(vol, 79, "W");
  // The setters run after the fixed text, which also fills the first name byte and the type field
  // and would overwrite their values.
  VolumeLabel label(image);
  label.set_name(volume_name);
  label.set_data_type(data_type);
  auto slot = [&](int s, const char* id, const char* name, const char* extent, const char* end) {
    std::span<uint8_t> r = image.subspan(slot_offset(s), kRecordBytes);
    put(r, 0, id);
    put(r, 5, name);
    put(r, 24, "256");
    // extent is eleven characters: five digits of begin at 28, a "1" at 33 and five digits of end
    // at 34.
    put(r, 28, extent);
    put(r, 43, "H");
    put(r, 74, end);
  };
  // These values and the blanks around them are what is_whole_disk compares; changing one here
  // alone would turn the label into an ordinary file filling the disk.
  slot(0, "HDR1", "DATA", "01001174126", "01001");
  // The placeholder extents run backwards, from 3901 to 3900, so extent_bytes gives 0 for them.
  slot(1, "DDR1", "DATA09", "75001174126", "75001");
  slot(19, "DDR1", "DATA27", "75001174126", "75001");
  slot(20, "DDR1", "DATA28", "75001174126", "75001");
}

}  // namespace skfloppy
