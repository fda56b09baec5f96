// Floppy disk images held in memory: tracks of sectors with their ID
// fields, density and deleted-data marks, loaded from and saved to the
// three container formats (raw sector dump, D88, IMD).  Parsing never
// trusts a size or offset in the file: a malformed image is refused with a
// message and nothing is read outside the file's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pc98 {

enum class ImageFormat { kRaw, kD88, kImd };

// The container a file name asks for: .d88/.d98 D88, .imd IMD, else raw.
// For a file not made yet; an existing file is known by its content.
ImageFormat image_format_for(std::string_view path);
// The container an extension names (.d88/.d98, .imd, .img/.raw), nullopt for
// any other.
std::optional<ImageFormat> image_format_named_by(std::string_view path);
// "raw", "d88" or "imd" (any case) as a format; nullopt otherwise.
std::optional<ImageFormat> image_format_from_word(std::string_view word);

// The container a file holds, told by its content: the IMD signature "IMD ",
// a D88 header whose disk size is the file's size (several disks' sizes
// adding up to it) with its first track where the track table can end, or
// the size of a raw SK floppy dump (one cut short on a track boundary
// included).  head: the file's first bytes, as many as there are at hand;
// nullopt when none fits, or when head is too short to tell.
std::optional<ImageFormat> image_format_of(std::span<const uint8_t> head, uint64_t file_size);
// Why a non-empty file of file_size bytes is no image of any container.
std::string no_image_format_text(uint64_t file_size);

struct ImageSector {
  uint8_t c = 0, h = 0, r = 1, n = 0;  // ID field
  bool mfm = false;                     // double density
  bool deleted = false;                 // deleted-data address mark
  bool crc_error = false;               // data read back with a data error
  std::vector<uint8_t> data;            // 128 << n bytes (may differ when the file says so)
  size_t file_offset = 0;               // raw, D88: where data lies in the file (0 = unknown)
};

struct ImageTrack {
  std::vector<ImageSector> sectors;  // in order around the track; empty = unformatted
  bool formatted() const { return !sectors.empty(); }
};

inline constexpr int kImageCylinders = 77;
inline constexpr int kImageHeads = 2;
inline constexpr int kImageTracks = kImageCylinders * kImageHeads;  // 154
inline constexpr int kD88TrackEntries = 164;
inline constexpr size_t kRawImageBytes = 3328 + 153 * 6656;  // 1,021,696

struct DiskImage {
  ImageFormat format = ImageFormat::kRaw;
  std::vector<ImageTrack> tracks = std::vector<ImageTrack>(kImageTracks);  // cylinder*2 + head
  bool write_protected = false;  // D88 flag
  // D88: name (up to 16 bytes) and media type; IMD: the header line and comment.
  std::string d88_name;
  uint8_t d88_media = 0x20;
  std::vector<uint8_t> d88_more_disks;  // further disks of the file, kept as they are
  std::string imd_header;
  std::string imd_comment;

  ImageTrack* track(int cylinder, int head);
  const ImageTrack* track(int cylinder, int head) const;
};

// Parse a whole file; nullopt with a one-line message on a malformed file.
// An empty file is an unformatted medium in every format.
std::optional<DiskImage> parse_raw(std::span<const uint8_t> bytes, std::string* error);
std::optional<DiskImage> parse_d88(std::span<const uint8_t> bytes, std::string* error);
std::optional<DiskImage> parse_imd(std::span<const uint8_t> bytes, std::string* error);
std::optional<DiskImage> parse_image(ImageFormat format, std::span<const uint8_t> bytes,
                                     std::string* error);

// Serialise.  Raw holds only the standard SK layout: nullopt with a message
// when a track is laid out otherwise (other sizes, densities or marks that
// a sector dump cannot keep are refused rather than lost).
std::optional<std::vector<uint8_t>> serialise_image(const DiskImage& image, std::string* error);

// Sets file_offset of every sector to where serialise_image puts its data
// (raw and D88; IMD packs sectors, so its offsets stay unknown).
void assign_file_offsets(DiskImage& image);

// The bytes of file - the image's file as last read - with every sector's
// data, the D88 marks and the D88 disk name put where they lie, so that
// nothing else of the file moves.  nullopt when that cannot say the image as it is now (IMD, or a
// sector without a known place): the file must be written anew then.
std::optional<std::vector<uint8_t>> bytes_in_place(const DiskImage& image,
                                                   std::span<const uint8_t> file);

// True when a raw sector dump can hold this track as laid out.
bool raw_can_hold(const DiskImage& image, int cylinder, int head, const ImageTrack& track);

}  // namespace pc98
