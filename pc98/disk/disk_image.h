// Floppy disk images held in memory: tracks of sectors with their ID
// fields, density and deleted-data marks, loaded from and saved to the
// three container formats (raw sector dump, D88, IMD; each in its own
// image_*.cpp).  Parsing never trusts a size or offset in the file and
// reads track by track: a track the file does not describe soundly is lost
// alone (DiskImage::faults says where and why), and only a file whose frame
// cannot be read at all is refused with a message.  Nothing is read
// outside the file's bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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

// The data field of a sector.  Up to 256 bytes - every sector of an SK
// floppy - live inside the sector itself, so that loading an image costs
// one allocation per track rather than one per sector; a larger field
// lives on the heap.
class SectorData {
 public:
  SectorData() = default;
  // Only the bytes in use are copied.
  SectorData(const SectorData& other) { *this = other; }
  SectorData(SectorData&& other) noexcept { *this = std::move(other); }
  SectorData& operator=(const SectorData& other);
  SectorData& operator=(SectorData&& other) noexcept;
  ~SectorData() = default;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* data() { return size_ > kInlineBytes ? heap_.data() : inline_.data(); }
  const uint8_t* data() const { return size_ > kInlineBytes ? heap_.data() : inline_.data(); }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t at) { return data()[at]; }
  uint8_t operator[](size_t at) const { return data()[at]; }
  std::span<const uint8_t> bytes() const { return {data(), size_}; }

  // New bytes are fill; bytes kept keep their value.
  void resize(size_t count, uint8_t fill = 0);
  void assign(size_t count, uint8_t value);
  void assign(std::span<const uint8_t> from);
  template <class It>
  requires(!std::is_integral_v<It>) void assign(It first, It last) {
    set_size(static_cast<size_t>(last - first));
    std::copy(first, last, begin());
  }
  void push_back(uint8_t value) {
    resize(size_ + 1);
    data()[size_ - 1] = value;
  }
  void clear() { resize(0); }
  friend bool operator==(const SectorData& a, const SectorData& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static constexpr size_t kInlineBytes = 256;
  // Keeps the bytes kept, leaves new ones unset: for callers that write
  // them all.
  void set_size(size_t count);
  // Not cleared: only the first size_ bytes are ever read.
  std::array<uint8_t, kInlineBytes> inline_;
  std::vector<uint8_t> heap_;  // holds the bytes when there are more than kInlineBytes
  size_t size_ = 0;
};

struct ImageSector {
  uint8_t c = 0, h = 0, r = 1, n = 0;  // ID field
  bool mfm = false;                    // double density
  bool deleted = false;                // deleted-data address mark
  bool crc_error = false;              // data read back with a data error
  SectorData data;                     // 128 << n bytes (may differ when the file says so)
  size_t file_offset = 0;              // raw, D88: where data lies in the file (0 = unknown)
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

// What one track of an 8-inch floppy can hold: one revolution at 360 rpm
// and 500 kbit/s is 10,416 bytes, and no sector is shorter than 128 bytes
// with its ID field and gaps.  A container that claims more describes no
// floppy; its track is not expanded.  With at most kD88TrackEntries tracks
// an image's sector data stays below 1.8 MB whatever the file says.
inline constexpr size_t kMaxTrackBytes = 10416;
inline constexpr size_t kMaxTrackSectors = 64;

// A part of the file that does not read as its container says - a track
// header, a sector count or an offset that is impossible, records that
// break off, a dump cut short.  The sectors it held are lost; every other
// sector of the image reads.
struct ContainerFault {
  int cylinder = 0, head = 0;  // the track it breaks
  size_t sectors_kept = 0;     // that track's sectors before the fault, which still read
  bool to_end = false;         // the file ends or cannot be followed: the tracks after are lost too
  uint64_t file_offset = 0;    // where in the file
  std::string what;            // what is wrong there
};

// Why a sector of an image does not read as a sector of an SK floppy.
enum class SectorFault {
  kNone,             // it reads
  kMissing,          // no sector of that number on the track, or the track is unformatted
  kNoData,           // its ID field is there, its data is not
  kCrcError,         // stored as read back with a data error
  kDeletedMark,      // written with a deleted-data address mark
  kWrongLayout,      // of another density or size than an SK floppy's sector there
  kBeyondContainer,  // lost with a part of the file that cannot be read (a ContainerFault)
};

struct DiskImage {
  ImageFormat format = ImageFormat::kRaw;
  std::vector<ImageTrack> tracks = std::vector<ImageTrack>(kImageTracks);  // cylinder*2 + head
  bool write_protected = false;                                            // D88 flag
  // D88: name (up to 16 bytes) and media type; IMD: the header line and comment.
  std::string d88_name;
  uint8_t d88_media = 0x20;
  std::vector<uint8_t> d88_more_disks;  // further disks of the file, kept as they are
  std::string imd_header;
  std::string imd_comment;
  // The parts of the file that could not be read, in file order.
  std::vector<ContainerFault> faults;

  ImageTrack* track(int cylinder, int head);
  const ImageTrack* track(int cylinder, int head) const;
};

// The fault that lost sectors of this track, nullptr when none did.
const ContainerFault* container_fault(const DiskImage& image, int cylinder, int head);
// Why sector (1-based) of cylinder/head does not read; the layout expected
// is an SK floppy's (cylinder 0 head 0 single density of 128 bytes, the
// rest double density of 256).
SectorFault sector_fault(const DiskImage& image, int cylinder, int head, int sector);
// "cylinder 2 head 1 from sector 1: the sector header claims 10932 sectors
// (D88 track 5, byte 0x7FD0)": for messages.
std::string container_fault_text(const ContainerFault& fault, ImageFormat format);

// Parse a whole file; nullopt with a one-line message when its frame is
// malformed (no header, a disk size that is not the file's).  Tracks that
// cannot be read are recorded in faults.  An empty file is an unformatted
// medium in every format.
std::optional<DiskImage> parse_raw(std::span<const uint8_t> bytes, std::string* error);
std::optional<DiskImage> parse_d88(std::span<const uint8_t> bytes, std::string* error);
std::optional<DiskImage> parse_imd(std::span<const uint8_t> bytes, std::string* error);
std::optional<DiskImage> parse_image(ImageFormat format, std::span<const uint8_t> bytes, std::string* error);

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
std::optional<std::vector<uint8_t>> bytes_in_place(const DiskImage& image, std::span<const uint8_t> file);

// True when a raw sector dump can hold this track as laid out.
bool raw_can_hold(const DiskImage& image, int cylinder, int head, const ImageTrack& track);

}  // namespace pc98
