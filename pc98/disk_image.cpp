/*
 * Turns floppy images in three containers (raw dumps, D88 and IMD) into one track and sector model
 * and back, and puts changed bytes on the host so that an interrupted write can be completed.
 * Loading reads the whole file, picks a parser by extension and fills tracks indexed as cylinder *
 * 2 + head; serialising goes the other way by the image's format field. Patches to an existing
 * file are recorded in a journal and flushed before the image is touched, and recovery redoes
 * those records; a whole file is instead replaced by rename. The journal chains and the directory
 * of the current hold are process-wide state with no mutex. Of the journal functions,
 * flush_journals alone takes the image's lock itself.
 */
#include "pc98/disk_image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace pc98 {

namespace {

// Track 0 is FM with 26 sectors of 128 bytes (3328 bytes); the other tracks are MFM with 26
// sectors of 256 (6656 bytes). The raw offsets rest on track 0 being the short one.
constexpr size_t kFmTrack = 26 * 128;
constexpr size_t kMfmTrack = 26 * 256;
// Both header sizes are 20h bytes plus four per track table entry: 164 entries end at 2B0h, 160
// entries at 2A0h. The serialiser writes the larger one.
constexpr size_t kD88Header = 0x2B0;
constexpr size_t kD88HeaderOld = 0x2A0;
constexpr size_t kD88SectorHeader = 16;
constexpr int kMaxTracks = kD88TrackEntries;  // 82 cylinders, both heads
// The same value as kD88Deleted but for another field: this one goes to byte 1Ah of the disk
// header, the other to byte 7 of a sector header. The parser takes any nonzero value in either
// place as set.
constexpr uint8_t kD88Protected = 0x10;
constexpr uint8_t kD88Fm = 0x40;
constexpr uint8_t kD88Deleted = 0x10;
constexpr uint8_t kDataCrcError = 0xB0;

// Neither this nor le32 checks bounds; the caller must already know that the bytes from at onwards
// are there.
uint16_t le16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Overwrites four bytes that already exist, so out must reach at + 4. It fills in counts and
// offsets whose place was reserved before their value was known.
void put32_at(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Returns false whatever happens, so that a failing caller can return its result directly. A null
// error drops the text.
bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// The sector layout of an SK floppy track, as a raw dump stores it.
ImageTrack standard_track(int cylinder, int head, std::span<const uint8_t> bytes, size_t base) {
  ImageTrack t;
  const bool fm = cylinder == 0 && head == 0;
  const size_t size = fm ? 128 : 256;
  t.sectors.resize(26);
  for (int r = 0; r < 26; ++r) {
    ImageSector& s = t.sectors[r];
    s.c = static_cast<uint8_t>(cylinder);
    s.h = static_cast<uint8_t>(head);
    s.r = static_cast<uint8_t>(r + 1);
    s.n = fm ? 0 : 1;
    s.mfm = !fm;
    // An empty span builds a zero-filled track; otherwise the span must hold all 26 sectors in
    // order of sector number.
    if (bytes.empty())
      s.data.assign(size, 0);
    else
      s.data.assign(bytes.begin() + r * size, bytes.begin() + (r + 1) * size);
    // base is where the track starts in the file. The third sector of track 1 lies at 3328 + 2 *
    // 256 = 3840.
    s.file_offset = base + r * size;
  }
  return t;
}

// Track 0 is shorter than the rest, so it is counted apart: track 2 starts at 3328 + 1 * 6656 =
// 9984.
size_t raw_track_offset(int index) { return index == 0 ? 0 : kFmTrack + (index - 1) * kMfmTrack; }

std::string lower_ext(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory name: "disks.d88/boot" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

AtomicWriteHook g_hook = nullptr;
void hook(const char* step) {
  if (g_hook) g_hook(step);
}

}  // namespace

// Goes by the extension alone, whatever its case; an unknown extension or none at all means a raw
// dump.
ImageFormat image_format_for(std::string_view path) {
  const std::string ext = lower_ext(path);
  if (ext == "d88" || ext == "d98") return ImageFormat::kD88;
  if (ext == "imd") return ImageFormat::kImd;
  return ImageFormat::kRaw;
}

// Cylinder 5, head 1 is entry 11. The result is null outside the tracks the image holds, and
// otherwise points into the vector, so resizing tracks invalidates it.
ImageTrack* DiskImage::track(int cylinder, int head) {
  const int i = cylinder * 2 + head;
  if (cylinder < 0 || head < 0 || head > 1 || i >= static_cast<int>(tracks.size())) return nullptr;
  return &tracks[i];
}
const ImageTrack* DiskImage::track(int cylinder, int head) const {
  return const_cast<DiskImage*>(this)->track(cylinder, head);
}

// --- raw ---

std::optional<DiskImage> parse_raw(std::span<const uint8_t> bytes, std::string* error) {
  DiskImage image;
  image.format = ImageFormat::kRaw;
  // An empty file is no error: the image comes back with the tracks it was constructed with.
  if (bytes.empty()) return image;
  // A raw dump holds the tracks in order; a shorter file ends on a track
  // boundary and leaves the tracks after it unformatted.
  size_t whole = 0;
  int count = 0;
  // Adds whole tracks until they cover the file. 9984 bytes are two tracks (3328 + 6656); 10000
  // bytes push the sum to 16640, which then differs from the file size and is refused, as is a
  // file longer than kImageTracks tracks.
  while (count < kImageTracks && whole < bytes.size()) {
    whole += count == 0 ? kFmTrack : kMfmTrack;
    ++count;
  }
  if (whole != bytes.size()) {
    fail(error, "raw image of " + std::to_string(bytes.size()) +
                    " bytes is not an SK floppy dump (expected " +
                    std::to_string(kRawImageBytes) + " bytes)");
    return std::nullopt;
  }
  for (int i = 0; i < count; ++i) {
    const size_t at = raw_track_offset(i);
    const size_t len = i == 0 ? kFmTrack : kMfmTrack;
    image.tracks[i] = standard_track(i / 2, i % 2, bytes.subspan(at, len), at);
  }
  return image;
}

// A raw dump stores data bytes without sector headers, so each property a reader derives from the
// position must match: address, density, size code and data length. Sectors must also stand in
// ascending order, since they are written in the order of the vector.
bool raw_can_hold(const DiskImage&, int cylinder, int head, const ImageTrack& track) {
  if (cylinder < 0 || cylinder >= kImageCylinders || head < 0 || head > 1) return false;
  // An unformatted track passes here because serialise_raw leaves it out at the end of the image
  // or fills its room with zeros.
  if (!track.formatted()) return true;
  const bool fm = cylinder == 0 && head == 0;
  if (track.sectors.size() != 26) return false;
  for (size_t r = 0; r < 26; ++r) {
    const ImageSector& s = track.sectors[r];
    if (s.c != cylinder || s.h != head || s.r != r + 1 || s.mfm == fm || s.n != (fm ? 0 : 1) ||
        s.data.size() != (fm ? 128u : 256u))
      return false;
  }
  return true;
}

namespace {

std::optional<std::vector<uint8_t>> serialise_raw(const DiskImage& image, std::string* error) {
  // Finds the last formatted track, so that the file ends right after it. An image with no
  // formatted track becomes an empty file, which parse_raw accepts again.
  int last = -1;
  for (int i = 0; i < static_cast<int>(image.tracks.size()); ++i)
    if (image.tracks[i].formatted()) last = i;
  if (last >= kImageTracks) {
    fail(error, "a raw image holds 77 cylinders only");
    return std::nullopt;
  }
  std::vector<uint8_t> out;
  out.reserve(kRawImageBytes);
  for (int i = 0; i <= last; ++i) {
    const ImageTrack& t = image.tracks[i];
    if (!raw_can_hold(image, i / 2, i % 2, t)) {
      fail(error, "track " + std::to_string(i) + " is not in the SK layout a raw image holds");
      return std::nullopt;
    }
    if (!t.formatted()) {
      // An unformatted track before the last formatted one must still take up its room, or all
      // later tracks would shift. Read back, it is a formatted track of zeros.
      out.resize(out.size() + (i == 0 ? kFmTrack : kMfmTrack), 0);
      continue;
    }
    for (const ImageSector& s : t.sectors) out.insert(out.end(), s.data.begin(), s.data.end());
  }
  return out;
}

}  // namespace

// --- D88 ---

std::optional<DiskImage> parse_d88(std::span<const uint8_t> bytes, std::string* error) {
  DiskImage image;
  image.format = ImageFormat::kD88;
  if (bytes.empty()) return image;
  // The shorter header is the minimum here, which also makes the first 160 table entries readable
  // before the real table size is known.
  if (bytes.size() < kD88HeaderOld) {
    fail(error, "D88 image is shorter than its header");
    return std::nullopt;
  }
  // The name may fill all 16 bytes without a terminating zero, hence the length limit beside the
  // zero test.
  size_t name_len = 0;
  while (name_len < 16 && bytes[name_len] != 0) ++name_len;
  image.d88_name.assign(reinterpret_cast<const char*>(bytes.data()), name_len);
  image.write_protected = bytes[0x1A] != 0;
  image.d88_media = bytes[0x1B];
  const uint32_t disk_size = le32(bytes, 0x1C);
  // The size field must cover at least the shorter header and may be less than the file, as
  // further disks can follow in it. All later bounds are taken from this size, not from the file.
  if (disk_size < kD88HeaderOld || disk_size > bytes.size()) {
    fail(error, "D88 disk size " + std::to_string(disk_size) + " does not match the file (" +
                    std::to_string(bytes.size()) + " bytes)");
    return std::nullopt;
  }
  const std::span<const uint8_t> disk = bytes.first(disk_size);
  // What follows the first disk is kept byte for byte and appended again by serialise_d88.
  image.d88_more_disks.assign(bytes.begin() + disk_size, bytes.end());
  // The table has 164 entries, or 160 in images of older tools: the first
  // track offset tells which (it is where the table ends).
  size_t entries = kD88TrackEntries;
  // Looks at 160 entries at most because the disk may be just 2A0h bytes long. A first offset of
  // 2A0h can only mean that track data starts where the last four entries would be.
  for (size_t i = 0; i < 160; ++i) {
    const uint32_t off = le32(disk, 0x20 + 4 * i);
    if (off != 0) {
      if (off == kD88HeaderOld) entries = 160;
      break;
    }
  }
  const size_t header = 0x20 + 4 * entries;
  // With 164 entries the header needs 2B0h bytes, more than the 2A0h checked so far.
  if (disk.size() < header) {
    fail(error, "D88 track table is truncated");
    return std::nullopt;
  }
  // Sized for the whole table so that the loop can index freely. The end of the function cuts it
  // back to the highest formatted track, but not below kImageTracks.
  image.tracks.assign(std::max<size_t>(kImageTracks, entries), ImageTrack{});
  int highest = kImageTracks - 1;
  for (size_t i = 0; i < entries; ++i) {
    const uint32_t off = le32(disk, 0x20 + 4 * i);
    if (off == 0 || off == disk.size()) continue;  // unformatted (or a tool's end marker)
    if (off < header || off > disk.size()) {
      fail(error, "D88 track " + std::to_string(i) + " lies outside the image");
      return std::nullopt;
    }
    ImageTrack& track = image.tracks[i];
    size_t at = off;
    // Starts at one so that the first sector header is read at all; that header then supplies the
    // real count. The counts repeated in the later headers are not looked at.
    size_t count = 1;
    for (size_t k = 0; k < count; ++k) {
      // at never exceeds the disk size, because it advances just past ranges already checked, so
      // this unsigned difference cannot wrap.
      if (disk.size() - at < kD88SectorHeader) {
        fail(error, "D88 track " + std::to_string(i) + ": sector header past the end");
        return std::nullopt;
      }
      const std::span<const uint8_t> h = disk.subspan(at, kD88SectorHeader);
      if (k == 0) {
        count = le16(h, 4);
        // A first header with a count of zero leaves the track unformatted and is no error.
        if (count == 0) break;
        if (count > 256) {
          fail(error, "D88 track " + std::to_string(i) + " claims " + std::to_string(count) +
                          " sectors");
          return std::nullopt;
        }
      }
      // The data length comes from the header's own field and not from the size code, so a sector
      // may hold more or fewer than 128 << n bytes.
      const size_t size = le16(h, 14);
      at += kD88SectorHeader;
      if (disk.size() - at < size) {
        fail(error, "D88 track " + std::to_string(i) + ": sector data past the end");
        return std::nullopt;
      }
      ImageSector s;
      s.c = h[0];
      s.h = h[1];
      s.r = h[2];
      s.n = h[3];
      s.mfm = (h[6] & kD88Fm) == 0;
      s.deleted = h[7] != 0;
      // This one status value marks a data CRC error; with other values the sector is read as
      // having none.
      s.crc_error = h[8] == kDataCrcError;
      s.data.assign(disk.begin() + at, disk.begin() + at + size);
      // Points at the sector's data, past its 16-byte header.
      s.file_offset = at;
      at += size;
      track.sectors.push_back(std::move(s));
    }
    if (track.formatted()) highest = std::max(highest, static_cast<int>(i));
  }
  image.tracks.resize(static_cast<size_t>(highest) + 1);
  return image;
}

namespace {

std::vector<uint8_t> serialise_d88(const DiskImage& image) {
  // The zero fill does work: a table entry left at zero means an unformatted track, and a short
  // name ends up padded with zeros.
  std::vector<uint8_t> out(kD88Header, 0);
  std::memcpy(out.data(), image.d88_name.data(), std::min<size_t>(16, image.d88_name.size()));
  out[0x1A] = image.write_protected ? kD88Protected : 0;
  out[0x1B] = image.d88_media;
  const size_t n = std::min<size_t>(image.tracks.size(), kD88TrackEntries);
  for (size_t i = 0; i < n; ++i) {
    const ImageTrack& t = image.tracks[i];
    if (!t.formatted()) continue;
    // Taken before the sectors are appended, so it is the offset of the track's first sector
    // header. The first formatted track gets 2B0h even when the image was read from a file with
    // the 160-entry table.
    put32_at(out, 0x20 + 4 * i, static_cast<uint32_t>(out.size()));
    for (const ImageSector& s : t.sectors) {
      out.push_back(s.c);
      out.push_back(s.h);
      out.push_back(s.r);
      out.push_back(s.n);
      // The track's sector count is repeated in each of its sector headers.
      put16(out, static_cast<uint16_t>(t.sectors.size()));
      out.push_back(s.mfm ? 0 : kD88Fm);
      out.push_back(s.deleted ? kD88Deleted : 0);
      out.push_back(s.crc_error ? kDataCrcError : 0);
      // Fills the header up to its fixed layout: nine bytes precede these five, and the two-byte
      // data length after them makes 16.
      out.insert(out.end(), 5, 0);
      put16(out, static_cast<uint16_t>(s.data.size()));
      out.insert(out.end(), s.data.begin(), s.data.end());
    }
  }
  // Must come before the further disks are appended, as the field covers this disk alone and
  // parse_d88 splits the file by it.
  put32_at(out, 0x1C, static_cast<uint32_t>(out.size()));
  out.insert(out.end(), image.d88_more_disks.begin(), image.d88_more_disks.end());
  return out;
}

}  // namespace

// --- IMD ---

std::optional<DiskImage> parse_imd(std::span<const uint8_t> bytes, std::string* error) {
  DiskImage image;
  image.format = ImageFormat::kImd;
  if (bytes.empty()) return image;
  // The first 1Ah ends the text part, so the track records start right behind it.
  const auto eof = std::find(bytes.begin(), bytes.end(), uint8_t{0x1A});
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "IMD ", 4) != 0 || eof == bytes.end()) {
    fail(error, "not an IMD image (no \"IMD\" header ended by 1Ah)");
    return std::nullopt;
  }
  const std::string head(bytes.begin(), eof);
  // The first line is the header and the rest up to 1Ah the comment. Without a line break the
  // whole text is the header and the comment stays empty.
  const size_t line_end = head.find("\r\n");
  if (line_end == std::string::npos) {
    image.imd_header = head;
  } else {
    image.imd_header = head.substr(0, line_end);
    image.imd_comment = head.substr(line_end + 2);
  }
  size_t at = static_cast<size_t>(eof - bytes.begin()) + 1;
  const size_t end = bytes.size();
  // at stays at or below end, since each advance follows a check, so the difference cannot wrap.
  auto need = [&](size_t n) { return end - at >= n; };
  int highest = kImageTracks - 1;
  while (at < end) {
    if (!need(5)) {
      fail(error, "IMD track header is truncated");
      return std::nullopt;
    }
    const uint8_t mode = bytes[at], cyl = bytes[at + 1], head_flags = bytes[at + 2];
    const uint8_t nsec = bytes[at + 3], size_code = bytes[at + 4];
    at += 5;
    // The low four bits are the head. Bit 80h announces a cylinder map, bit 40h a head map, and a
    // header with either of the two bits between is refused.
    const int hd = head_flags & 0x0F;
    if (mode > 5 || hd > 1 || (head_flags & 0x30) != 0) {
      fail(error, "IMD track header has an unknown mode or head");
      return std::nullopt;
    }
    if (size_code > 6 && size_code != 0xFF) {
      fail(error, "IMD sector size code " + std::to_string(size_code) + " is unknown");
      return std::nullopt;
    }
    const int index = cyl * 2 + hd;
    if (index >= kMaxTracks) {
      fail(error, "IMD cylinder " + std::to_string(cyl) + " is beyond the drive");
      return std::nullopt;
    }
    const bool cmap = head_flags & 0x80, hmap = head_flags & 0x40;
    // One byte per sector for the numbers, one more for each optional map, and two per sector for
    // sizes when the size code is FFh. 26 sectors with a cylinder map and FFh take 26 * 2 + 52 =
    // 104 bytes.
    const size_t maps = nsec * (1u + cmap + hmap) + (size_code == 0xFF ? 2u * nsec : 0u);
    if (!need(maps)) {
      fail(error, "IMD sector maps are truncated");
      return std::nullopt;
    }
    // The maps follow each other in a fixed order: sector numbers, cylinders, heads, sizes. An
    // absent map takes no room, so the next one starts at the same offset.
    const size_t smap_at = at, cmap_at = at + nsec, hmap_at = cmap_at + (cmap ? nsec : 0);
    const size_t size_at = hmap_at + (hmap ? nsec : 0);
    at += maps;
    // Grows the image when the file goes past the tracks it has so far; kMaxTracks bounds this.
    if (static_cast<int>(image.tracks.size()) <= index) image.tracks.resize(index + 1);
    ImageTrack& track = image.tracks[index];
    // A second record for the same track would append its sectors to the first one's. An earlier
    // record with no sectors does not count, as it leaves the track unformatted.
    if (track.formatted()) {
      fail(error, "IMD image holds cylinder " + std::to_string(cyl) + " head " +
                      std::to_string(hd) + " twice");
      return std::nullopt;
    }
    for (size_t k = 0; k < nsec; ++k) {
      ImageSector s;
      s.r = bytes[smap_at + k];
      // Without a map the sector's address is that of the track itself.
      s.c = cmap ? bytes[cmap_at + k] : cyl;
      s.h = hmap ? bytes[hmap_at + k] : static_cast<uint8_t>(hd);
      // Modes 0 to 2 are FM and 3 to 5 MFM. The data rate that also separates them is not kept in
      // the sector.
      s.mfm = mode >= 3;
      size_t size = 0;
      if (size_code == 0xFF) {
        size = le16(bytes, size_at + 2 * k);
        // Derives a size code from a byte count: the smallest n with 128 << n at least the size,
        // at most 7. A size of 300 gives n = 2 (512), while the data keeps its 300 bytes.
        int n = 0;
        while (n < 7 && (128u << n) < size) ++n;
        s.n = static_cast<uint8_t>(n);
      } else {
        size = 128u << size_code;
        s.n = size_code;
      }
      if (!need(1)) {
        fail(error, "IMD sector record is missing");
        return std::nullopt;
      }
      const uint8_t kind = bytes[at++];
      if (kind > 8) {
        fail(error, "IMD sector record kind " + std::to_string(kind) + " is unknown");
        return std::nullopt;
      }
      // Kind 0 is a sector whose address is known but whose data is not. Its data stays empty,
      // which serialise_imd turns back into kind 0.
      if (kind != 0) {
        // Even kinds store one fill byte for the whole sector, odd kinds the full data. 1 and 2
        // are plain, 3 and 4 deleted, 5 and 6 have a CRC error, 7 and 8 have both.
        const bool compressed = kind % 2 == 0;
        s.deleted = kind == 3 || kind == 4 || kind == 7 || kind == 8;
        s.crc_error = kind >= 5;
        if (compressed) {
          if (!need(1)) {
            fail(error, "IMD compressed sector is truncated");
            return std::nullopt;
          }
          s.data.assign(size, bytes[at++]);
        } else {
          if (!need(size)) {
            fail(error, "IMD sector data is truncated");
            return std::nullopt;
          }
          s.data.assign(bytes.begin() + at, bytes.begin() + at + size);
          at += size;
        }
      }
      track.sectors.push_back(std::move(s));
    }
    if (track.formatted()) highest = std::max(highest, index);
  }
  image.tracks.resize(static_cast<size_t>(highest) + 1);
  return image;
}

namespace {

// Used just for an image without a header line of its own. It carries the local time, so
// serialising such an image twice can give different bytes.
std::string imd_default_header() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[64];
  std::strftime(text, sizeof text, "IMD 1.18: %d/%m/%Y %H:%M:%S", &tm);
  return text;
}

std::vector<uint8_t> serialise_imd(const DiskImage& image) {
  std::vector<uint8_t> out;
  const std::string header = image.imd_header.empty() ? imd_default_header() : image.imd_header;
  out.insert(out.end(), header.begin(), header.end());
  out.push_back('\r');
  out.push_back('\n');
  out.insert(out.end(), image.imd_comment.begin(), image.imd_comment.end());
  out.push_back(0x1A);
  for (size_t i = 0; i < image.tracks.size(); ++i) {
    const ImageTrack& t = image.tracks[i];
    if (!t.formatted()) continue;
    const uint8_t cyl = static_cast<uint8_t>(i / 2), hd = static_cast<uint8_t>(i % 2);
    // Scans the whole track first, because the track header must announce the optional maps before
    // any sector is written.
    bool cmap = false, hmap = false, uniform = true;
    const uint8_t n0 = t.sectors[0].n;
    for (const ImageSector& s : t.sectors) {
      cmap |= s.c != cyl;
      hmap |= s.h != hd;
      const size_t want = s.n <= 6 ? (128u << s.n) : 0;
      // One size code serves the track when all sectors share it, it is at most 6 and the data has
      // exactly that length. A sector without data fits too, as its record stores no bytes.
      // Otherwise the code is FFh and a table of sizes follows.
      uniform &= s.n == n0 && s.n <= 6 && (s.data.empty() || s.data.size() == want);
    }
    out.push_back(t.sectors[0].mfm ? 3 : 0);  // 500 kbps: the 8-inch data rate
    out.push_back(cyl);
    out.push_back(static_cast<uint8_t>(hd | (cmap ? 0x80 : 0) | (hmap ? 0x40 : 0)));
    out.push_back(static_cast<uint8_t>(t.sectors.size()));
    out.push_back(uniform ? n0 : 0xFF);
    for (const ImageSector& s : t.sectors) out.push_back(s.r);
    if (cmap)
      for (const ImageSector& s : t.sectors) out.push_back(s.c);
    if (hmap)
      for (const ImageSector& s : t.sectors) out.push_back(s.h);
    if (!uniform)
      for (const ImageSector& s : t.sectors) put16(out, static_cast<uint16_t>(s.data.size()));
    for (const ImageSector& s : t.sectors) {
      if (s.data.empty()) {
        out.push_back(0);
        continue;
      }
      // A sector of one repeated byte is stored as that byte alone.
      const bool same = std::all_of(s.data.begin(), s.data.end(),
                                    [&](uint8_t b) { return b == s.data[0]; });
      // Picks the odd kind from the two flags, and the increment below makes it the compressed
      // one: a deleted sector filled with E5h is kind 3 + 1 = 4.
      uint8_t kind = s.crc_error ? (s.deleted ? 7 : 5) : (s.deleted ? 3 : 1);
      if (same) ++kind;
      out.push_back(kind);
      if (same)
        out.push_back(s.data[0]);
      else
        out.insert(out.end(), s.data.begin(), s.data.end());
    }
  }
  return out;
}

}  // namespace

std::optional<DiskImage> parse_image(ImageFormat format, std::span<const uint8_t> bytes,
                                     std::string* error) {
  switch (format) {
    case ImageFormat::kD88: return parse_d88(bytes, error);
    case ImageFormat::kImd: return parse_imd(bytes, error);
    case ImageFormat::kRaw: break;
  }
  return parse_raw(bytes, error);
}

// Just the raw format can refuse an image; the other two return a result without touching error.
std::optional<std::vector<uint8_t>> serialise_image(const DiskImage& image, std::string* error) {
  switch (image.format) {
    case ImageFormat::kD88: return serialise_d88(image);
    case ImageFormat::kImd: return serialise_imd(image);
    case ImageFormat::kRaw: break;
  }
  return serialise_raw(image, error);
}

// --- files ---

std::optional<LoadedImage> load_image_file(const std::string& path, std::string* error) {
  LoadedImage loaded;
  const ImageFormat format = image_format_for(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is a success with missing set, so that a caller can go on to create the
    // image.
    if (errno == ENOENT) {
      loaded.missing = true;
      loaded.image.format = format;
      return loaded;
    }
    fail(error, path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  struct stat st {};
  std::vector<uint8_t> bytes;
  // Opening a directory for reading succeeds, so the type has to be checked on the open
  // descriptor.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(error, path + ": not a regular file");
    return std::nullopt;
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // One read may return less than asked for, so the loop goes on until the buffer is full. A file
  // that shrank after fstat ends it early, and the buffer is then cut to the bytes received.
  while (got < bytes.size()) {
    const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  bytes.resize(got);
  // The mode bits are tested as well because access reports root as able to write even to a file
  // with no write bit set.
  loaded.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                     ::access(path.c_str(), W_OK) != 0;
  auto image = parse_image(format, bytes, error);
  if (!image) {
    if (error) *error = path + ": " + *error;
    return std::nullopt;
  }
  loaded.image = std::move(*image);
  return loaded;
}

namespace {
// "a.d88" gives "." and "/a.d88" gives "/", so the result can be opened as a directory in each
// case.
std::string parent_dir(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Polled in steps of 10 ms, so about 1000 attempts before acquire gives up.
constexpr int kHeldWaitMs = 10'000;
// The directory of the process's ImageHold; empty when none is held.
std::string& held_dir() {
  static std::string dir;
  return dir;
}
}  // namespace

ImageLock::~ImageLock() { release(); }
ImageLock::ImageLock(ImageLock&& other) noexcept : fd_(other.fd_), within_hold_(other.within_hold_) {
  // The source must let go of the descriptor, or both destructors would unlock and close it.
  other.fd_ = -1;
  other.within_hold_ = false;
}
ImageLock& ImageLock::operator=(ImageLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    within_hold_ = other.within_hold_;
    other.fd_ = -1;
    other.within_hold_ = false;
  }
  return *this;
}

bool ImageLock::acquire(const std::string& path, std::string* error, bool shared) {
  // Gives up any lock this object still has, so using it again does not leak a descriptor.
  release();
  const std::string dir = parent_dir(path);
  // flock belongs to the open file and not to the process, so a second lock on the held directory
  // would wait for our own. The comparison is by directory: a hold on one image also covers its
  // neighbours.
  if (!held_dir().empty() && held_dir() == dir) {
    within_hold_ = true;
    return true;
  }
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(error, dir + ": " + std::strerror(errno));
  // While this process holds another image, a program holding this one
  // could be waiting for ours (two copies crossing): the wait is bounded
  // then, and the call fails rather than both waiting for ever.
  const bool bounded = !held_dir().empty();
  const int operation = (shared ? LOCK_SH : LOCK_EX) | (bounded ? LOCK_NB : 0);
  for (int waited_ms = 0; ::flock(fd, operation) != 0;) {
    // An interrupted call is repeated at once and does not count towards the waiting time.
    if (errno == EINTR) continue;
    if (bounded && errno == EWOULDBLOCK && waited_ms < kHeldWaitMs) {
      ::usleep(10'000);
      waited_ms += 10;
      continue;
    }
    // close may change errno, so the reason is saved first.
    const int e = errno;
    ::close(fd);
    return fail(error, dir + ": cannot lock: " + (e == EWOULDBLOCK ? "held by another program" : std::strerror(e)));
  }
  fd_ = fd;
  return true;
}

void ImageLock::release() {
  within_hold_ = false;
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

bool ImageHold::acquire(const std::string& path, std::string* error) {
  release();
  // A hold nested in one of the same directory succeeds without setting outer_, so releasing it
  // leaves the lock with the outer one.
  if (!held_dir().empty()) return held_dir() == parent_dir(path) || fail(error, path + ": another image is held");
  if (!lock_.acquire(path, error)) return false;
  // Set after the lock is taken. Set earlier, it would make lock_.acquire believe that the
  // directory was already held, and nothing would be locked.
  held_dir() = parent_dir(path);
  outer_ = true;
  return true;
}

void ImageHold::release() {
  // An object that did not take the real lock, nested or failed, has nothing to undo.
  if (!outer_) return;
  held_dir().clear();
  lock_.release();
  outer_ = false;
}

void set_atomic_write_hook(AtomicWriteHook h) { g_hook = h; }

// Recomputes where each sector's data would lie if the image were serialised now, and must follow
// the layout of serialise_raw and serialise_d88. IMD is left alone, since its compressed sectors
// have no full data in the file to point at.
void assign_file_offsets(DiskImage& image) {
  if (image.format == ImageFormat::kImd) return;
  if (image.format == ImageFormat::kRaw) {
    for (size_t i = 0; i < image.tracks.size(); ++i) {
      // Each track starts from its computed offset and not where the last one ended, because
      // unformatted tracks take up room in a raw file.
      size_t at = raw_track_offset(static_cast<int>(i));
      for (ImageSector& s : image.tracks[i].sectors) {
        s.file_offset = at;
        at += s.data.size();
      }
    }
    return;
  }
  // The first sector's data lies at 2B0h + 10h = 2C0h; if it has 256 bytes, the next one's lies at
  // 3D0h. Unformatted tracks add nothing.
  size_t at = kD88Header;
  const size_t n = std::min<size_t>(image.tracks.size(), kD88TrackEntries);
  for (size_t i = 0; i < n; ++i)
    for (ImageSector& s : image.tracks[i].sectors) {
      s.file_offset = at + kD88SectorHeader;
      at += kD88SectorHeader + s.data.size();
    }
}

namespace {

constexpr char kJournalMagic[4] = {'S', 'K', 'J', '1'};

// Serves as the checksum of journal records and mixes the clock into chain ids. Changing it makes
// records already on disk fail their check, so they would not be redone.
uint64_t fnv1a(std::span<const uint8_t> bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

void put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint64_t le64(std::span<const uint8_t> b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// Continues after a partial write and leaves the file position alone. False means that some
// leading part may already have been written.
bool write_all_fd(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// The journal is a chain of records from offset 0, one per write:
// "SKJ1", u32 record length, u64 image size, u64 chain id, u32 sequence
// number, u32 patch count, the patches (u64 offset, u32 length, bytes), u64
// checksum of all that precedes it.  A record holds the whole change it
// stands for, so only the journal is flushed on a write: the image's own
// flush is deferred until the chain starts again (the next write after a
// full journal, another process's write, the process's end).  Recovery
// redoes every record of the chain in order; a record of another chain
// (left behind by an earlier one) or a torn one ends it.  A chain whose
// image changes have all been flushed has its magic turned into "SKJ0".
constexpr size_t kJournalFixed = 4 + 4 + 8 + 8 + 4 + 4;
constexpr char kJournalDone[4] = {'S', 'K', 'J', '0'};
// A longer chain is closed (the image flushed) and a new one begun at the
// start of the file, which keeps the journal about as large as an image.
constexpr uint64_t kJournalLimit = 1 << 20;

// The chain this process is writing to a journal; while it is intact and
// its last record landed whole, its changes are all in the image as the
// host sees it, so this process need not redo them before a read.
struct OwnChain {
  std::string path;  // the image
  // A forked child inherits the list; the pid keeps it from taking its parent's chains for its
  // own.
  pid_t pid = 0;
  uint64_t id = 0;
  uint32_t next_sequence = 0;
  uint64_t end = 0;  // where the next record goes
  // Device and inode of the journal file, not of the image, so that a journal removed and created
  // again is not mistaken for ours. They stay zero until the first record has landed.
  dev_t dev = 0;
  ino_t ino = 0;
};

// The chains of this process; at a normal end each is closed, so that the
// next program finds nothing to redo.
struct OwnChains {
  std::vector<OwnChain> list;
  ~OwnChains() { flush_journals(); }
};
OwnChains& own_chains() {
  static OwnChains chains;
  return chains;
}

OwnChain* own_chain(const std::string& path) {
  for (OwnChain& c : own_chains().list)
    if (c.path == path && c.pid == ::getpid()) return &c;
  return nullptr;
}
void forget_chain(const std::string& path) {
  auto& list = own_chains().list;
  // Drops the entry whatever its pid, and may move the others, so a pointer from own_chain is not
  // valid after this call.
  std::erase_if(list, [&](const OwnChain& c) { return c.path == path; });
}

const std::span<const uint8_t> kDoneMark(reinterpret_cast<const uint8_t*>(kJournalDone), 4);

// Looks at the first magic alone: an absent, short or closed journal is not pending, but a pending
// one may still turn out to be torn.
bool head_is_pending(int jfd) {
  char magic[4] = {};
  return ::pread(jfd, magic, 4, 0) == 4 && std::memcmp(magic, kJournalMagic, 4) == 0;
}

// The journal holds the chain this process wrote, all landed: no other
// process appends to a chain not its own (it begins a new one, or closes
// this one), and a failed write of this process forgets its chain.
bool head_is_own(int jfd, const OwnChain& own) {
  struct stat st {};
  uint8_t head[kJournalFixed];
  if (::fstat(jfd, &st) != 0 || st.st_dev != own.dev || st.st_ino != own.ino) return false;
  if (::pread(jfd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
  return std::memcmp(head, kJournalMagic, 4) == 0 && le64(head, 16) == own.id;
}

std::vector<uint8_t> read_whole_fd(int fd) {
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  uint64_t at = 0;
  for (;;) {
    const ssize_t r = ::pread(fd, buf, sizeof buf, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
    at += static_cast<uint64_t>(r);
  }
  return out;
}

// Checks one record at the start of r; its length when whole and of this
// image, 0 otherwise.
size_t whole_record(std::span<const uint8_t> r, uint64_t image_size) {
  // The fixed part is 32 bytes: magic at 0, length at 4, image size at 8, chain id at 16, sequence
  // at 24, patch count at 28. With the checksum, even a record without patches takes 40.
  if (r.size() < kJournalFixed + 8 || std::memcmp(r.data(), kJournalMagic, 4) != 0) return 0;
  const size_t length = le32(r, 4);
  // The length is itself unverified, so it must be bounded before the checksum is looked up
  // through it.
  if (length < kJournalFixed + 8 || length > r.size()) return 0;
  const size_t body = length - 8;
  // Patches do not change the size of the image, so a different size means that the record was
  // written for another state of it.
  if (fnv1a(r.first(body)) != le64(r, body) || le64(r, 8) != image_size) return 0;
  // Every patch lies inside the record and the image.
  size_t at = kJournalFixed;
  for (uint32_t k = 0, count = le32(r, 28); k < count; ++k) {
    if (body - at < 12) return 0;
    const uint64_t off = le64(r, at);
    const uint32_t len = le32(r, at + 8);
    at += 12;
    // Compared as len > image_size - off, because off + len could overflow with a wild offset.
    if (body - at < len || off > image_size || len > image_size - off) return 0;
    at += len;
  }
  // The patches must fill the body exactly; bytes left over make the record invalid.
  return at == body ? length : 0;
}

// Redoes the records of the chain in the journal j on the open image and
// flushes it.  *torn: the chain has no whole first record (nothing to do).
bool apply_journal(int image_fd, std::span<const uint8_t> j, bool* torn) {
  *torn = true;
  struct stat st {};
  if (::fstat(image_fd, &st) != 0) return false;
  const uint64_t image_size = static_cast<uint64_t>(st.st_size);
  size_t at = 0;
  uint64_t id = 0;
  for (uint32_t sequence = 0;; ++sequence) {
    const size_t length = whole_record(j.subspan(at), image_size);
    if (length == 0) break;
    const std::span<const uint8_t> r = j.subspan(at, length);
    if (sequence == 0) id = le64(r, 16);
    // Stops at leftovers of an older, longer chain. If two new records overwrote the start of five
    // old ones, a third that happens to begin at the right offset still has another id.
    if (le64(r, 16) != id || le32(r, 24) != sequence) break;
    *torn = false;
    size_t p = kJournalFixed;
    for (uint32_t k = 0, count = le32(r, 28); k < count; ++k) {
      const uint64_t off = le64(r, p);
      const uint32_t len = le32(r, p + 8);
      p += 12;
      // Order matters, since a later record may cover the same bytes as an earlier one. Writing
      // the same bytes again does no harm, so recovery that is itself interrupted can start over
      // from the first record.
      if (!write_all_fd(image_fd, r.subspan(p, len), off)) return false;
      p += len;
    }
    at += length;
  }
  return *torn || ::fdatasync(image_fd) == 0;
}

// A new chain must not share its id with records still lying further on in the journal. Clock, pid
// and a counter together separate processes and also two chains begun within one clock tick.
uint64_t new_chain_id() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  static uint64_t count = 0;
  return fnv1a(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&now), sizeof now)) ^
         (static_cast<uint64_t>(::getpid()) << 32) ^ ++count;
}

// Moves the modification time strictly forward, whatever the clock's grain.
void advance_mtime(int fd, const struct stat& before) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // One nanosecond past the old time is the least that counts as a change: 5 s 999999999 ns
  // becomes 6 s 0 ns. The clock's time is used when it is later still; a clock set back cannot
  // move the file's time backwards.
  struct timespec next = before.st_mtim;
  next.tv_nsec += 1;
  if (next.tv_nsec >= 1000000000) {
    next.tv_nsec -= 1000000000;
    next.tv_sec += 1;
  }
  if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec))
    next = now;
  const struct timespec times[2] = {{0, UTIME_OMIT}, next};
  ::futimens(fd, times);
}

}  // namespace

// "disks/a.d88" gives "disks/.a.d88.journal". The image's full name stays in it, so images
// differing just in extension have separate journals.
std::string journal_path(const std::string& path) {
  const std::string dir = parent_dir(path);
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "/." + base + ".journal";
}

// A chain of this process does not count, as its changes are already in the image that a read
// would see.
bool journal_pending(const std::string& path) {
  const int fd = ::open(journal_path(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const OwnChain* own = own_chain(path);
  const bool pending = head_is_pending(fd) && !(own && head_is_own(fd, *own));
  ::close(fd);
  return pending;
}

// Closes the chain without redoing any record, so it is for an image that already holds the
// changes. No failure is reported to the caller.
void seal_journal(const std::string& path) {
  const int jfd = ::open(journal_path(path).c_str(), O_WRONLY | O_CLOEXEC);
  if (jfd < 0) return;
  // The chain's changes must be on the medium before the chain is given up.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    ::fdatasync(fd);
    ::close(fd);
  }
  write_all_fd(jfd, kDoneMark, 0);
  ::fdatasync(jfd);
  ::close(jfd);
  forget_chain(path);
}

// Redoes the pending records, then marks the journal closed. A journal that does not exist means
// that there is nothing to do.
bool recover_journal(const std::string& path, std::string* error) {
  const std::string jpath = journal_path(path);
  const int jfd = ::open(jpath.c_str(), O_RDWR | O_CLOEXEC);
  if (jfd < 0) return errno == ENOENT ? true : fail(error, jpath + ": " + std::strerror(errno));
  const std::vector<uint8_t> j = read_whole_fd(jfd);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    ::fstat(fd, &st);
    bool torn = false;
    const bool applied = apply_journal(fd, j, &torn);
    // The time moves just when a record was redone, so that a torn or closed journal does not make
    // the image look changed.
    if (applied && !torn) advance_mtime(fd, st);
    ::close(fd);
    // Returns before the closing mark is written, so the records stay pending and the next call
    // tries again.
    if (!applied) {
      ::close(jfd);
      return fail(error, path + ": cannot finish an interrupted write");
    }
  }
  write_all_fd(jfd, kDoneMark, 0);
  ::close(jfd);
  forget_chain(path);
  return true;
}

// Closes each chain of this process under its image's lock. A chain whose lock or journal cannot
// be had keeps its pending magic, so that a later use redoes it.
void flush_journals() {
  auto& list = own_chains().list;
  for (const OwnChain& own : list) {
    if (own.pid != ::getpid()) continue;
    ImageLock lock;
    if (!lock.acquire(own.path, nullptr)) continue;
    const int jfd = ::open(journal_path(own.path).c_str(), O_RDWR | O_CLOEXEC);
    if (jfd < 0) continue;
    // Another process may have closed this chain or begun its own since our last write; its
    // journal must then be left as it is.
    if (head_is_own(jfd, own)) {
      const int fd = ::open(own.path.c_str(), O_RDWR | O_CLOEXEC);
      // The closing mark is flushed too: the image may be replaced once
      // this process is gone, and no record may be redone over another file.
      if (fd >= 0 && ::fdatasync(fd) == 0 && write_all_fd(jfd, kDoneMark, 0)) ::fdatasync(jfd);
      if (fd >= 0) ::close(fd);
    }
    ::close(jfd);
  }
  // Cleared once at the end, because forget_chain inside the loop would erase from the vector
  // being walked.
  list.clear();
}

// Patches must stay within the image's current size: that size goes into the record, and
// whole_record refuses a patch reaching past it, so such a change could not be redone.
bool write_patches_atomic(const std::string& path, std::span<const FilePatch> patches,
                          std::string* error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return fail(error, path + ": " + std::strerror(errno));
  struct stat st {};
  ::fstat(fd, &st);
  const std::string jpath = journal_path(path);
  const int jfd = ::open(jpath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (jfd < 0) {
    ::close(fd);
    return fail(error, jpath + ": " + std::strerror(errno));
  }
  // The text is built, errno included, before the closes can change errno. Forgetting the chain
  // makes whatever is left in the journal count as pending, for this process too.
  auto give_up = [&](std::string text) {
    forget_chain(path);
    ::close(jfd);
    ::close(fd);
    return fail(error, std::move(text));
  };

  // Must match the layout built below: one patch of 256 bytes gives 32 + 8 + 12 + 256 = 308.
  size_t record_length = kJournalFixed + 8;
  for (const FilePatch& p : patches) record_length += 12 + p.bytes.size();
  OwnChain* own = own_chain(path);
  // Appends when the journal still starts with our chain and the record fits below the limit; 3404
  // records of 308 bytes fit in 1 MiB. A record larger than the limit starts a chain of its own at
  // offset 0.
  const bool append = own && head_is_own(jfd, *own) && own->end + record_length <= kJournalLimit;
  if (!append) {
    // A new chain overwrites the old one: the old one's changes go to the
    // medium first (redone when it is not this process's).
    if (own && head_is_own(jfd, *own)) {
      if (::fdatasync(fd) != 0) return give_up(path + ": flush failed: " + std::strerror(errno));
    } else if (head_is_pending(jfd)) {
      bool torn = false;
      if (!apply_journal(fd, read_whole_fd(jfd), &torn))
        return give_up(path + ": cannot finish an interrupted write");
    }
    forget_chain(path);
    // The zero end and sequence place the first record at the start of the file. own is fetched
    // again because the calls above may have moved or removed the entry it pointed to.
    own_chains().list.push_back(OwnChain{path, ::getpid(), new_chain_id(), 0, 0, 0, 0});
    own = &own_chains().list.back();
  }

  std::vector<uint8_t> j(kJournalMagic, kJournalMagic + 4);
  j.reserve(record_length);
  // Leaves room for the record length, which is filled in once the patches are there.
  j.resize(8);
  put64(j, static_cast<uint64_t>(st.st_size));
  put64(j, own->id);
  j.resize(j.size() + 8);
  put32_at(j, 24, own->next_sequence);
  put32_at(j, 28, static_cast<uint32_t>(patches.size()));
  for (const FilePatch& p : patches) {
    put64(j, p.offset);
    j.resize(j.size() + 4);
    put32_at(j, j.size() - 4, static_cast<uint32_t>(p.bytes.size()));
    j.insert(j.end(), p.bytes.begin(), p.bytes.end());
  }
  // The length counts the checksum that is still to come, and must be set first because the
  // checksum covers it.
  put32_at(j, 4, static_cast<uint32_t>(j.size() + 8));
  put64(j, fnv1a(j));
  // A new journal is given its full length once, so that later flushes
  // only move data and never the file's size.
  bool journaled = true;
  if (own->end == 0) {
    struct stat jst {};
    // Fills just the part beyond the present end; older records before it stay, and their chain id
    // keeps them from being redone.
    if (::fstat(jfd, &jst) == 0 && static_cast<uint64_t>(jst.st_size) < kJournalLimit) {
      const std::vector<uint8_t> zeros(kJournalLimit - static_cast<uint64_t>(jst.st_size), 0);
      journaled = write_all_fd(jfd, zeros, static_cast<uint64_t>(jst.st_size));
    }
  }
  journaled = journaled && write_all_fd(jfd, j, own->end);
  hook("journal-written");
  // The one flush of a write: the record is whole on the medium before any
  // byte of the image changes.
  if (!journaled || ::fdatasync(jfd) != 0) {
    // The image is untouched; a torn record is never applied.
    return give_up(jpath + ": cannot write the journal");
  }
  hook("journal-synced");
  for (const FilePatch& p : patches) {
    if (!write_all_fd(fd, p.bytes, p.offset)) {
      // The record stays: the next use of the image finishes the write.
      return give_up(path + ": write failed: " + std::strerror(errno));
    }
    hook("patch-written");
  }
  // Comes after the patches, since writing them sets the time from the clock, which may be too
  // coarse to differ from the time before.
  advance_mtime(fd, st);
  struct stat jst {};
  ::fstat(jfd, &jst);
  // The chain counts as ours from here on, when all patches have been written; a failure above
  // goes through give_up and forgets it instead.
  own->dev = jst.st_dev;
  own->ino = jst.st_ino;
  own->end += j.size();
  own->next_sequence += 1;
  ::close(jfd);
  ::close(fd);
  hook("patched");
  return true;
}

// Builds the new file beside the old one and renames it into place, so a reader opens either the
// whole old file or the whole new one. The same directory is needed because rename does not cross
// file systems.
bool write_file_atomic(const std::string& path, std::span<const uint8_t> bytes,
                       std::string* error) {
  const std::string dir = parent_dir(path);
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "/." + base + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(error, dir + ": cannot create a temporary file: " + std::strerror(errno));
  auto abandon = [&](const char* what) {
    // The reason is saved before close and unlink can overwrite errno.
    const std::string reason = std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(error, path + ": " + what + ": " + reason);
  };
  struct stat st {};
  // mkostemp creates the file for its owner alone, so the mode has to be set: that of the file
  // being replaced, or for a new one what the umask allows, such as 0644 for 022.
  if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  else ::fchmod(fd, 0666 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return abandon("write failed");
    done += static_cast<size_t>(w);
  }
  hook("temp-written");
  // The data must be on the medium before the rename, or a power loss could leave the name on an
  // incomplete file.
  if (::fsync(fd) != 0) return abandon("flush failed");
  hook("synced");
  // Some file systems report a failed write as late as close, so it is checked before the old file
  // is replaced. The descriptor is not closed again afterwards.
  if (::close(fd) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return fail(error, path + ": close failed: " + reason);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return fail(error, path + ": rename failed: " + reason);
  }
  hook("renamed");
  // Flushes the directory so that the rename itself outlasts a power loss. The new file is already
  // in place, so a failure here does not change the result.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace pc98
