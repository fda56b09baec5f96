/*
 * Tells which floppy container a file holds, keeps the bytes of sectors, and names the reason a
 * sector does not read. A file's name decides the container in some functions and its content in
 * others; the content check tries IMD, then D88, then the raw size. Parsing and serialising go
 * through codec_of, which hands the work to the codec of the format. bytes_in_place patches sector
 * data into a copy of the old file, so it depends on the file_offset values in the image being
 * current.
 */
#include "pc98/disk/disk_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pc98/disk/image_codec.h"

namespace pc98 {

namespace {

using image_bytes::le32;

constexpr size_t kFmTrack = kRawFmTrackBytes;
constexpr size_t kD88Header = 0x2B0;
constexpr size_t kD88HeaderOld = 0x2A0;

// A dot before the last slash belongs to a directory, so "a.d88/disk" has no extension and gives
// an empty string, as does a name ending in a dot.
std::string lower_ext(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

}  // namespace

ImageFormat image_format_for(std::string_view path) {
  const std::string ext = lower_ext(path);
  if (ext == "d88" || ext == "d98") return ImageFormat::kD88;
  if (ext == "imd") return ImageFormat::kImd;
  return ImageFormat::kRaw;
}

// Unlike image_format_for, an unknown or absent extension stays undecided here, so the caller can
// tell "raw was asked for" from "nothing was asked for".
std::optional<ImageFormat> image_format_named_by(std::string_view path) {
  const std::string ext = lower_ext(path);
  if (ext == "img" || ext == "raw") return ImageFormat::kRaw;
  if (ext == "d88" || ext == "d98") return ImageFormat::kD88;
  if (ext == "imd") return ImageFormat::kImd;
  return std::nullopt;
}

std::optional<ImageFormat> image_format_from_word(std::string_view word) {
  std::string w(word);
  for (char& c : w)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (w == "raw") return ImageFormat::kRaw;
  if (w == "d88") return ImageFormat::kD88;
  if (w == "imd") return ImageFormat::kImd;
  return std::nullopt;
}

namespace {

// A raw dump, or one cut short on a sector boundary (a failing drive or a
// copy that stopped).
bool raw_dump_size(uint64_t size) {
  if (size == 0 || size > kRawImageBytes) return false;
  // The first track has 128-byte sectors and the later ones 256-byte sectors, hence the two
  // moduli. The size test comes first so that the subtraction cannot wrap below zero.
  return size < kFmTrack ? size % 128 == 0 : (size - kFmTrack) % 256 == 0;
}

// A D88 file: each disk's size field leads to the next disk's header and
// the last ends with the file; the first disk's first track lies where its
// track table (160 or 164 entries) ends or after it.
bool d88_frame(std::span<const uint8_t> head, uint64_t file_size) {
  if (head.size() < kD88HeaderOld || file_size < kD88HeaderOld) return false;
  const uint32_t first_size = le32(head, 0x1C);
  if (first_size < kD88HeaderOld || first_size > file_size) return false;
  // The first non-zero entry settles it; later entries are not looked at. It must be 2A0h, or lie
  // from 2B0h up to the disk's size: 2A8h is refused. A table of zeros passes as a disk with no
  // formatted track.
  for (size_t i = 0; i < 160; ++i) {
    const uint32_t off = le32(head, 0x20 + 4 * i);
    if (off == 0) continue;
    if (off != kD88HeaderOld && (off < kD88Header || off > first_size)) return false;
    break;
  }
  uint64_t at = first_size;
  // Two disks of 2B0h bytes in a file of 560h step from 2B0h to 560h and pass. The head bytes must
  // reach the size field of each further disk, else the answer is false.
  while (at < file_size) {
    if (head.size() < at + 0x20) return false;
    const uint32_t size = le32(head, static_cast<size_t>(at) + 0x1C);
    // The minimum size makes each step move forward, and comparing with what remains of the file
    // keeps at from passing its end.
    if (size < kD88HeaderOld || size > file_size - at) return false;
    at += size;
  }
  return true;
}

}  // namespace

std::optional<ImageFormat> image_format_of(std::span<const uint8_t> head, uint64_t file_size) {
  // The order matters: a signature is stronger evidence than a chain of sizes, and a bare file
  // size is the weakest, so raw comes last.
  if (head.size() >= 4 && std::memcmp(head.data(), "IMD ", 4) == 0) return ImageFormat::kImd;
  if (d88_frame(head, file_size)) return ImageFormat::kD88;
  if (raw_dump_size(file_size)) return ImageFormat::kRaw;
  return std::nullopt;
}

std::string no_image_format_text(uint64_t file_size) {
  return "no floppy image: no IMD signature, no D88 header that gives the file's size (" + std::to_string(file_size) +
         " bytes), and not the size of a raw SK floppy (" + std::to_string(kRawImageBytes) + " bytes)";
}

ImageTrack* DiskImage::track(int cylinder, int head) {
  const int i = cylinder * 2 + head;
  // A head above 1 must be refused by itself, since cylinder 0 head 2 would give index 2, which is
  // cylinder 1 head 0. The pointer returned goes into the tracks vector and lasts until that is
  // resized.
  if (cylinder < 0 || head < 0 || head > 1 || i >= static_cast<int>(tracks.size())) return nullptr;
  return &tracks[i];
}
const ImageTrack* DiskImage::track(int cylinder, int head) const {
  return const_cast<DiskImage*>(this)->track(cylinder, head);
}

// --- sector data ---

void SectorData::set_size(size_t count) {
  if (count > kInlineBytes) {
    // size_ still holds the old count here, and data() chooses its storage by size_. The inline
    // bytes must move to the heap before the new count is set, or the kept bytes would be lost.
    if (size_ <= kInlineBytes) heap_.assign(inline_.begin(), inline_.begin() + static_cast<long>(size_));
    heap_.resize(count);
  } else if (size_ > kInlineBytes) {
    // Shrinking to 256 bytes or fewer brings the kept bytes back inline, because data() will look
    // there once size_ is set. From 512 to 128 the first 128 are copied.
    std::copy_n(heap_.begin(), count, inline_.begin());
    heap_ = {};
  }
  size_ = count;
}

void SectorData::resize(size_t count, uint8_t fill) {
  // set_size overwrites size_, so the old count is saved to know where the new bytes begin. When
  // shrinking there is nothing to fill.
  const size_t kept = size_;
  set_size(count);
  if (count > kept) std::fill(begin() + kept, end(), fill);
}

void SectorData::assign(size_t count, uint8_t value) {
  set_size(count);
  std::fill(begin(), end(), value);
}

void SectorData::assign(std::span<const uint8_t> from) {
  // from must not view this object's own bytes: set_size may move or drop them before the copy.
  set_size(from.size());
  if (!from.empty()) std::memcpy(data(), from.data(), from.size());
}

SectorData& SectorData::operator=(const SectorData& other) {
  if (this != &other) assign(other.bytes());
  return *this;
}

SectorData& SectorData::operator=(SectorData&& other) noexcept {
  if (this == &other) return *this;
  // Heap bytes change owner, while inline bytes have to be copied. The source is left empty, with
  // size 0, so it can be used again.
  if (other.size_ > kInlineBytes) {
    heap_ = std::move(other.heap_);
  } else {
    heap_ = {};
    std::copy_n(other.inline_.begin(), other.size_, inline_.begin());
  }
  size_ = other.size_;
  other.heap_ = {};
  other.size_ = 0;
  return *this;
}

// --- damage ---

const ContainerFault* container_fault(const DiskImage& image, int cylinder, int head) {
  const int index = cylinder * 2 + head;
  const ContainerFault* found = nullptr;
  // The search runs to the end, so with several matching faults the last one wins. A to_end fault
  // at cylinder 2 head 1 (index 5) also answers for index 6 and beyond.
  for (const ContainerFault& f : image.faults) {
    const int at = f.cylinder * 2 + f.head;
    if (at == index || (f.to_end && at < index)) found = &f;
  }
  return found;
}

SectorFault sector_fault(const DiskImage& image, int cylinder, int head, int sector) {
  const ImageTrack* track = image.track(cylinder, head);
  // The match is on C, H and R alone. Density and N are left out so that a sector of the wrong
  // kind is found and reported as kWrongLayout instead of missing.
  const ImageSector* found = nullptr;
  if (track != nullptr)
    for (const ImageSector& s : track->sectors)
      if (s.c == cylinder && s.h == head && s.r == sector) {
        found = &s;
        break;
      }
  if (found == nullptr) {
    if (const ContainerFault* f = container_fault(image, cylinder, head)) {
      // A fault found for another track is a to_end fault that took this whole track. On the
      // broken track itself, with sectors_kept 3, sector 4 is lost with the container but an
      // absent sector 2 is simply missing.
      const bool whole_track_lost = f->cylinder * 2 + f->head != cylinder * 2 + head;
      if (whole_track_lost || track == nullptr || static_cast<size_t>(sector) > f->sectors_kept)
        return SectorFault::kBeyondContainer;
    }
    return SectorFault::kMissing;
  }
  const bool fm = cylinder == 0 && head == 0;
  // The first reason that applies is the one told: no data, then a data error, then the layout,
  // and the deleted mark last.
  if (found->data.empty()) return SectorFault::kNoData;
  if (found->crc_error) return SectorFault::kCrcError;
  if (found->mfm == fm || found->n != (fm ? 0 : 1) || found->data.size() != (fm ? 128u : 256u))
    return SectorFault::kWrongLayout;
  if (found->deleted) return SectorFault::kDeletedMark;
  return SectorFault::kNone;
}

std::string container_fault_text(const ContainerFault& fault, ImageFormat format) {
  const int track = fault.cylinder * 2 + fault.head;
  char where[96];
  if (format == ImageFormat::kD88)
    std::snprintf(where, sizeof where, "D88 track %d, byte 0x%llX", track,
                  static_cast<unsigned long long>(fault.file_offset));
  else
    std::snprintf(where, sizeof where, "%s byte 0x%llX", format == ImageFormat::kImd ? "IMD" : "raw",
                  static_cast<unsigned long long>(fault.file_offset));
  return "cylinder " + std::to_string(fault.cylinder) + " head " + std::to_string(fault.head) + " from sector " +
         std::to_string(fault.sectors_kept + 1) + (fault.to_end ? " on" : "") + ": " + fault.what + " (" + where + ")";
}

// --- the containers ---

const ImageCodec& codec_of(ImageFormat format) {
  // The raw codec is also the fallback: a format added to the enum without a case here would be
  // handled as raw.
  switch (format) {
    case ImageFormat::kD88: return d88_codec();
    case ImageFormat::kImd: return imd_codec();
    case ImageFormat::kRaw: break;
  }
  return raw_codec();
}

std::optional<DiskImage> parse_image(ImageFormat format, std::span<const uint8_t> bytes, std::string* error) {
  return codec_of(format).parse(bytes, error);
}

std::optional<std::vector<uint8_t>> serialise_image(const DiskImage& image, std::string* error) {
  // The image's own format field picks the codec, so the caller chooses the container to write by
  // setting it.
  return codec_of(image.format).serialise(image, error);
}

void assign_file_offsets(DiskImage& image) {
  if (const auto assign = codec_of(image.format).assign_file_offsets) assign(image);
}

std::optional<std::vector<uint8_t>> bytes_in_place(const DiskImage& image, std::span<const uint8_t> file) {
  const ImageCodec& codec = codec_of(image.format);
  // A codec that assigns no offsets has no fixed places to write to, and an empty file has no
  // bytes to patch.
  if (codec.assign_file_offsets == nullptr || file.empty()) return std::nullopt;
  std::vector<uint8_t> out(file.begin(), file.end());
  // Offset 0 means "not known" (a sector a format made), but for the one
  // sector a raw dump holds there, its first; without this every raw
  // landing was serialised anew.
  const ImageSector* at_zero =
      image.format == ImageFormat::kRaw && !image.tracks[0].sectors.empty() ? &image.tracks[0].sectors[0] : nullptr;
  for (const ImageTrack& track : image.tracks)
    for (const ImageSector& s : track.sectors) {
      // The offset is checked before it is subtracted, so the subtraction cannot wrap. In a file
      // of 1000 bytes, 128 bytes at offset 900 exceed the 100 left, and the file must be written
      // anew.
      if ((s.file_offset == 0 && &s != at_zero) || s.file_offset > out.size() ||
          s.data.size() > out.size() - s.file_offset)
        return std::nullopt;
      // A sector without data has nothing to put (and no data pointer).
      if (!s.data.empty()) std::memcpy(out.data() + s.file_offset, s.data.data(), s.data.size());
    }
  // Marks outside the data fields are the codec's matter. When it cannot put them in place, the
  // patched copy is dropped whole.
  if (codec.mark_in_place && !codec.mark_in_place(image, out)) return std::nullopt;
  return out;
}

}  // namespace pc98
