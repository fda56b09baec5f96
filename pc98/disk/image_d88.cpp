// D88 images: a 2B0h-byte header (name, write protection, media type, the
// disk's size and a table of 164 track offsets, 160 in older tools' files),
// then each track as its sectors, every one a 16-byte header (ID field,
// the track's sector count, density, deleted mark, status, data size)
// followed by its data.  A file may hold several disks one after another;
// the first is the image, the rest are kept as they are.
#include <algorithm>
#include <cstring>

#include "pc98/disk/image_codec.h"

namespace pc98 {

namespace {

using image_bytes::fail;
using image_bytes::le16;
using image_bytes::le32;
using image_bytes::put16;
using image_bytes::put32_at;

constexpr size_t kHeader = 0x2B0;
constexpr size_t kHeaderOld = 0x2A0;
constexpr size_t kSectorHeader = 16;
constexpr uint8_t kProtected = 0x10;
constexpr uint8_t kFm = 0x40;
constexpr uint8_t kDeleted = 0x10;
constexpr uint8_t kDataCrcError = 0xB0;

// Reads the sectors of track index from its offset on; what cannot be
// followed is recorded as a fault, the sectors before it kept.
void parse_track(std::span<const uint8_t> disk, size_t index, size_t off, ImageTrack& track,
                 std::vector<ContainerFault>& faults) {
  const int cylinder = static_cast<int>(index / 2), head = static_cast<int>(index % 2);
  auto lost = [&](size_t at, std::string what) {
    faults.push_back({cylinder, head, track.sectors.size(), false, at, std::move(what)});
  };
  size_t at = off;
  size_t count = 1, bytes = 0;
  for (size_t k = 0; k < count; ++k) {
    if (disk.size() - at < kSectorHeader) return lost(at, "a sector header runs past the end of the disk");
    const std::span<const uint8_t> h = disk.subspan(at, kSectorHeader);
    if (k == 0) {
      count = le16(h, 4);
      if (count == 0) return;
      if (count > kMaxTrackSectors)
        return lost(at, "the sector header claims " + std::to_string(count) + " sectors, more than a track holds");
      track.sectors.reserve(count);
    }
    const size_t size = le16(h, 14);
    if (disk.size() - at - kSectorHeader < size) return lost(at, "sector data runs past the end of the disk");
    bytes += size;
    if (bytes > kMaxTrackBytes)
      return lost(at, "the sectors claim more than the " + std::to_string(kMaxTrackBytes) + " bytes a track holds");
    at += kSectorHeader;
    ImageSector& s = track.sectors.emplace_back();
    s.c = h[0];
    s.h = h[1];
    s.r = h[2];
    s.n = h[3];
    s.mfm = (h[6] & kFm) == 0;
    s.deleted = h[7] != 0;
    s.crc_error = h[8] == kDataCrcError;
    s.data.assign(disk.subspan(at, size));
    s.file_offset = at;
    at += size;
  }
}

std::optional<DiskImage> parse(std::span<const uint8_t> bytes, std::string* error) {
  DiskImage image;
  image.format = ImageFormat::kD88;
  if (bytes.empty()) return image;
  if (bytes.size() < kHeaderOld) {
    fail(error, "D88 image is shorter than its header");
    return std::nullopt;
  }
  size_t name_len = 0;
  while (name_len < 16 && bytes[name_len] != 0) ++name_len;
  image.d88_name.assign(reinterpret_cast<const char*>(bytes.data()), name_len);
  image.write_protected = bytes[0x1A] != 0;
  image.d88_media = bytes[0x1B];
  const uint32_t disk_size = le32(bytes, 0x1C);
  if (disk_size < kHeaderOld || disk_size > bytes.size()) {
    fail(error, "D88 disk size " + std::to_string(disk_size) + " does not match the file (" +
                    std::to_string(bytes.size()) + " bytes)");
    return std::nullopt;
  }
  const std::span<const uint8_t> disk = bytes.first(disk_size);
  image.d88_more_disks.assign(bytes.begin() + disk_size, bytes.end());
  // The table has 164 entries, or 160 in images of older tools: the first
  // track offset tells which (it is where the table ends).
  size_t entries = kD88TrackEntries;
  for (size_t i = 0; i < 160; ++i) {
    const uint32_t off = le32(disk, 0x20 + 4 * i);
    if (off != 0) {
      if (off == kHeaderOld) entries = 160;
      break;
    }
  }
  const size_t header = 0x20 + 4 * entries;
  if (disk.size() < header) {
    fail(error, "D88 track table is truncated");
    return std::nullopt;
  }
  image.tracks.assign(std::max<size_t>(kImageTracks, entries), ImageTrack{});
  int highest = kImageTracks - 1;
  for (size_t i = 0; i < entries; ++i) {
    const uint32_t off = le32(disk, 0x20 + 4 * i);
    if (off == 0 || off == disk.size()) continue;  // unformatted (or a tool's end marker)
    if (off < header || off > disk.size()) {
      image.faults.push_back({static_cast<int>(i / 2), static_cast<int>(i % 2), 0, false, 0x20 + 4 * i,
                              "the track table gives an offset outside the disk"});
      continue;
    }
    parse_track(disk, i, off, image.tracks[i], image.faults);
    if (image.tracks[i].formatted()) highest = std::max(highest, static_cast<int>(i));
  }
  image.tracks.resize(static_cast<size_t>(highest) + 1);
  return image;
}

std::optional<std::vector<uint8_t>> serialise(const DiskImage& image, std::string*) {
  std::vector<uint8_t> out(kHeader, 0);
  std::memcpy(out.data(), image.d88_name.data(), std::min<size_t>(16, image.d88_name.size()));
  out[0x1A] = image.write_protected ? kProtected : 0;
  out[0x1B] = image.d88_media;
  const size_t n = std::min<size_t>(image.tracks.size(), kD88TrackEntries);
  for (size_t i = 0; i < n; ++i) {
    const ImageTrack& t = image.tracks[i];
    if (!t.formatted()) continue;
    put32_at(out, 0x20 + 4 * i, static_cast<uint32_t>(out.size()));
    for (const ImageSector& s : t.sectors) {
      out.push_back(s.c);
      out.push_back(s.h);
      out.push_back(s.r);
      out.push_back(s.n);
      put16(out, static_cast<uint16_t>(t.sectors.size()));
      out.push_back(s.mfm ? 0 : kFm);
      out.push_back(s.deleted ? kDeleted : 0);
      out.push_back(s.crc_error ? kDataCrcError : 0);
      out.insert(out.end(), 5, 0);
      put16(out, static_cast<uint16_t>(s.data.size()));
      out.insert(out.end(), s.data.begin(), s.data.end());
    }
  }
  put32_at(out, 0x1C, static_cast<uint32_t>(out.size()));
  out.insert(out.end(), image.d88_more_disks.begin(), image.d88_more_disks.end());
  return out;
}

void place_sectors(DiskImage& image) {
  size_t at = kHeader;
  const size_t n = std::min<size_t>(image.tracks.size(), kD88TrackEntries);
  for (size_t i = 0; i < n; ++i)
    for (ImageSector& s : image.tracks[i].sectors) {
      s.file_offset = at + kSectorHeader;
      at += kSectorHeader + s.data.size();
    }
}

// The disk name and each sector's marks, which live in the header and in
// the sector header just before the data; a value that already says the
// same is kept as it is.
bool mark_in_place(const DiskImage& image, std::vector<uint8_t>& out) {
  if (out.size() < kHeaderOld) return false;
  size_t len = 0;
  while (len < 16 && out[len] != 0) ++len;
  if (std::string_view(reinterpret_cast<const char*>(out.data()), len) != image.d88_name) {
    std::memset(out.data(), 0, 17);
    std::memcpy(out.data(), image.d88_name.data(), std::min<size_t>(16, image.d88_name.size()));
  }
  for (const ImageTrack& track : image.tracks)
    for (const ImageSector& s : track.sectors) {
      if (s.file_offset < kSectorHeader) return false;
      uint8_t* header = out.data() + s.file_offset - kSectorHeader;
      if (le16(std::span<const uint8_t>(header, kSectorHeader), 14) != s.data.size()) return false;
      if ((header[7] != 0) != s.deleted) header[7] = s.deleted ? kDeleted : 0;
      if ((header[8] == kDataCrcError) != s.crc_error) header[8] = s.crc_error ? kDataCrcError : 0;
    }
  return true;
}

}  // namespace

std::optional<DiskImage> parse_d88(std::span<const uint8_t> bytes, std::string* error) { return parse(bytes, error); }

const ImageCodec& d88_codec() {
  static const ImageCodec kCodec{parse, serialise, place_sectors, mark_in_place};
  return kCodec;
}

}  // namespace pc98
