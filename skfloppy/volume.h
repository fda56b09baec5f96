// The SK volume format: cylinder 0 as one 9,984-byte image (volume label,
// error map, 71 file label slots), CCHSS sector addresses and their linear
// numbers, sizes and free space, SK file names and the fresh volume that a
// format writes.  Everything here works on the image in its readable
// (ASCII/JIS X 0201) form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skfloppy {

// --- Physical frame ---
inline constexpr int kCylinders = 77;
inline constexpr int kHeads = 2;
inline constexpr int kSectorsPerTrack = 26;
inline constexpr int kTracks = kCylinders * kHeads;                        // 154
inline constexpr int kFmSectorBytes = 128;                                 // cylinder 0 head 0
inline constexpr int kMfmSectorBytes = 256;                                // every other track
inline constexpr int kFmTrackBytes = kSectorsPerTrack * kFmSectorBytes;    // 3,328
inline constexpr int kMfmTrackBytes = kSectorsPerTrack * kMfmSectorBytes;  // 6,656
inline constexpr int kTrackBufferBytes = kMfmTrackBytes;
// Bytes of one track: 3,328 on cylinder 0 head 0, 6,656 elsewhere.
constexpr int track_bytes(int cylinder, int head) {
  return cylinder == 0 && head == 0 ? kFmTrackBytes : kMfmTrackBytes;
}

// --- Index cylinder image ---
inline constexpr int kIndexImageBytes = kFmTrackBytes + kMfmTrackBytes;  // 9,984
inline constexpr int kIndexScratchBytes = 9088;
inline constexpr int kRecordBytes = 128;
inline constexpr int kErrorMapOffset = 512;     // record 5
inline constexpr int kVolumeLabelOffset = 768;  // record 7
inline constexpr int kFirstSlotOffset = 896;    // record 8 = slot 0
inline constexpr int kSlotCount = 71;
inline constexpr int kHead0Slots = 19;  // slots 0..18 on head 0
using IndexImage = std::span<uint8_t, kIndexImageBytes>;
using ConstIndexImage = std::span<const uint8_t, kIndexImageBytes>;

constexpr int slot_offset(int slot) { return kFirstSlotOffset + kRecordBytes * slot; }

// --- Sector addresses ---
inline constexpr int kDataFirstLinear = 53;                                  // "01001"
inline constexpr int kDataLastLinear = 3900;                                 // "74126"
inline constexpr int kDataSectors = kDataLastLinear - kDataFirstLinear + 1;  // 3,848
inline constexpr int kDataAreaBytes = kDataSectors * kMfmSectorBytes;        // 985,088
inline constexpr int kLinearMax = kCylinders * 52;                           // 4,004: "76226"

struct SectorAddress {
  int cylinder = 0;
  int head = 0;
  int sector = 1;  // 1..26
};

// CC*52 + H*26 + SS from five digit characters.  nullopt when a character
// is not a digit, the head is not 0/1 or the sector not 1..26.
std::optional<int> linear_from_cchss(std::string_view cchss);
// Linear number 1..kLinearMax to its five digits; "00000" out of range.
std::array<char, 5> cchss_from_linear(int linear);
SectorAddress address_from_linear(int linear);

// --- Volume label (record 7) ---
inline constexpr std::array<const char*, 6> kDataTypes = {"TEXT", "INJI", "MULT", "DTCT", "FONT", "H101"};

class VolumeLabel {
 public:
  explicit VolumeLabel(IndexImage image) : r_(image.subspan(kVolumeLabelOffset, kRecordBytes)) {}
  bool valid() const;                         // begins with "VOL1"
  std::string name() const;                   // trailing blanks removed
  void set_name(std::string_view name);       // left-aligned, blank-padded, cut at 6
  std::string data_type() const;              // four characters
  void set_data_type(std::string_view type);  // cut/padded to 4
  std::span<uint8_t> bytes() const { return r_; }

 private:
  std::span<uint8_t> r_;
};

// Volume name rules: 1..6 characters, a capital letter first, then capital
// letters or digits (input is upper-cased before the test).
bool is_valid_volume_name(std::string_view name);

// --- File label slots ---
enum class SlotState { kFile, kWholeDisk, kPlaceholder, kFree };

// The ten-byte on-floppy name: eight name characters and two extension
// characters, blank-padded; a single extension character right-aligned.
using SkName = std::array<char, 10>;

// Field offsets of a file label.
namespace label {
inline constexpr int kId = 0, kName = 5, kExt = 13, kCount = 15;
inline constexpr int kAttrK = 17, kAttrS1 = 18, kAttrS2 = 19, kAttrF = 20;
inline constexpr int kRecordLength = 24, kExtentBegin = 28, kExtentOne = 33, kExtentEnd = 34;
inline constexpr int kH = 43, kDate = 47, kEndOfData = 74;
}  // namespace label

class LabelSlot {
 public:
  LabelSlot(IndexImage image, int slot) : index_(slot), r_(image.subspan(slot_offset(slot), kRecordBytes)) {}
  int index() const { return index_; }
  std::span<uint8_t> bytes() const { return r_; }

  bool is_file() const;        // bytes 0-1 "HD" (TX5's test)
  bool starts_with_h() const;  // byte 0 "H" (the converter's and the allocator's test)
  bool is_whole_disk() const;  // slot 0 and the fresh volume's exact whole-disk label
  SlotState state() const;

  SkName name() const;  // bytes 5..14 as stored
  void set_name(const SkName& name);
  std::string display_name() const;  // MANU0001-01, or MANU0001 with no extension
  int update_count() const;          // blank or non-digit digits count as 0
  // attribute 0..3: 校 (K), 印 (S), 小 (S), フ (F); set when neither blank nor "･"
  bool attribute(int which) const;
  void set_attribute(int which, bool set);
  std::string_view field(int offset, int length) const;
  void set_field(int offset, std::string_view text);  // written as is, no padding

  std::optional<int> extent_begin() const;  // linear numbers; nullopt when not CCHSS
  std::optional<int> extent_end() const;
  std::optional<int> end_of_data() const;
  // (end - begin + 1) * 256; 0 when the extent is not a valid CCHSS pair or
  // runs backwards.
  int64_t extent_bytes() const;
  std::string date() const;  // YYMMDD

 private:
  int index_;
  std::span<uint8_t> r_;
};

inline constexpr std::array<char, 4> kAttributeLetters = {'K', 'S', 'S', 'F'};
inline constexpr uint8_t kAttributeCleared = 0xA5;  // "･" in JIS X 0201

// --- Names ---
// The ten-byte form of a display name ("MANU0001-01", "MANU0001.01", "AB-1"):
// letters upper-cased (single-byte only), the extension after the first "-"
// or "."; a one-character extension is right-aligned.  nullopt when the name
// part is empty or longer than 8 bytes or the extension longer than 2.
std::optional<SkName> sk_name_from_display(std::string_view display);
// Normalises the stored form: a single extension character (in byte 13 with
// byte 14 blank) moves to byte 14.
SkName normalised_name(SkName name);
std::string display_name(const SkName& name);

// The first slot from slot 0 on that holds a file ("HD", not the
// whole-disk label) of that name, both names compared in their normalised
// stored form; -1 when none.
int find_file(ConstIndexImage image, const SkName& name);

// --- Sizes and free space ---
// Sum of the extents of the listed files (slots holding "HD" that are not
// the whole-disk label).
int64_t used_bytes(ConstIndexImage image);
// (985,088 - used) / 1,024, never below 0.
int free_kilobytes(ConstIndexImage image);
// The highest end of data over the slots whose byte 0 is "H", at least 53.
// Values that are not CCHSS are ignored.
int next_free_linear(ConstIndexImage image);

// --- Dates ---
// The full year of a two-digit year, as every program of the suite reads
// one: 80-99 are 1980-1999, 00-79 are 2000-2079.
constexpr int full_year(int two_digits) { return two_digits >= 80 ? 1900 + two_digits : 2000 + two_digits; }

struct LabelDate {
  int year;   // full year
  int month;  // 1-12
  int day;    // 1-31
};
// A label's creation date YYMMDD; nullopt when it is not six digits naming
// a day of the calendar.
std::optional<LabelDate> label_date(std::string_view yymmdd);
// The same date as ISO 8601 ("1999-12-31"); empty when it is no date.
std::string iso_date(std::string_view yymmdd);

// --- Fresh volume ---
// Fills image with the readable form of a fresh floppy's cylinder 0, with
// the volume name and data type in the volume label.
void fresh_volume(IndexImage image, std::string_view volume_name = "A", std::string_view data_type = "TEXT");

}  // namespace skfloppy
