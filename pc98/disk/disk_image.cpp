/*
 * Moves floppy images between file bytes and the DiskImage model, in both directions. A format is
 * picked from a name, a word or the content; parse_image then hands the bytes to that format's
 * parser, and serialise_image goes back by image.format. Tracks sit at index cylinder*2 + head
 * throughout. The raw and D88 parsers note where each sector's data lies, bytes_in_place patches
 * an existing file through those offsets, and assign_file_offsets works them out again for the
 * layout serialise_image writes. Parsers and serialisers report failure as nullopt, with a message
 * if the caller gave a place for it.
 */
#include "pc98/disk/disk_image.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace pc98 {

namespace {

// Track 0 is single density, 26 * 128 = 3328 bytes; each later track is 26 * 256 = 6656 bytes.
constexpr size_t kFmTrack = 26 * 128;
constexpr size_t kMfmTrack = 26 * 256;
// 20h bytes of fixed fields plus four bytes per track: 164 entries end at 2B0h (688), 160 entries
// at 2A0h (672).
constexpr size_t kD88Header = 0x2B0;
constexpr size_t kD88HeaderOld = 0x2A0;
constexpr size_t kD88SectorHeader = 16;
constexpr int kMaxTracks = kD88TrackEntries;  // 82 cylinders, both heads
// Protected and deleted share the value 10h but belong to different bytes: 1Ah of the disk header
// and 7 of a sector header.
constexpr uint8_t kD88Protected = 0x10;
constexpr uint8_t kD88Fm = 0x40;
constexpr uint8_t kD88Deleted = 0x10;
constexpr uint8_t kDataCrcError = 0xB0;

// Little-endian read; the caller must have checked that at + 1 lies inside b.
uint16_t le16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// Each byte is widened to unsigned before its shift, so a top byte of 80h or more does not pass
// through a signed int. The caller checks that at + 3 lies inside b.
uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Overwrites four bytes that are already in out, for offsets and sizes that are known only after
// later data has been appended.
void put32_at(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Stores the message if the caller wants one. The parsers and serialisers return nullopt
// themselves right after calling this.
bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// The sector layout of an SK floppy track, as a raw dump stores it.
ImageTrack standard_track(int cylinder, int head, std::span<const uint8_t> bytes, size_t base) {
  // bytes is either empty, which gives zero-filled sectors, or one whole track; base is the place
  // of that track in the file.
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
    if (bytes.empty())
      s.data.assign(size, 0);
    else
      s.data.assign(bytes.begin() + r * size, bytes.begin() + (r + 1) * size);
    // Track 1 starts at 3328, so its third sector (r = 2) lies at 3328 + 2 * 256 = 3840.
    s.file_offset = base + r * size;
  }
  return t;
}

// Track 0 is shorter than the rest and needs its own case: index 2 gives 3328 + 1 * 6656 = 9984.
size_t raw_track_offset(int index) { return index == 0 ? 0 : kFmTrack + (index - 1) * kMfmTrack; }

// A dot before the last slash belongs to a directory, so "a.d88/disk" has no extension. Only ASCII
// letters are lowered, which keeps the result independent of the locale.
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

// Unlike image_format_named_by this has an answer for any name: "disk.bin" is raw here and nullopt
// there.
ImageFormat image_format_for(std::string_view path) {
  const std::string ext = lower_ext(path);
  if (ext == "d88" || ext == "d98") return ImageFormat::kD88;
  if (ext == "imd") return ImageFormat::kImd;
  return ImageFormat::kRaw;
}

std::optional<ImageFormat> image_format_named_by(std::string_view path) {
  const std::string ext = lower_ext(path);
  if (ext == "img" || ext == "raw") return ImageFormat::kRaw;
  if (ext == "d88" || ext == "d98") return ImageFormat::kD88;
  if (ext == "imd") return ImageFormat::kImd;
  return std::nullopt;
}

// The whole word must match apart from case. The extension alias "d98" is not taken as a word.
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

// The lower bound comes first because the subtraction is unsigned. 9984 bytes pass, being 3328
// plus one track of 6656; 10000 do not, as 16 bytes are left over.
bool raw_dump_size(uint64_t size) {
  return size >= kFmTrack && size <= kRawImageBytes && (size - kFmTrack) % kMfmTrack == 0;
}

// A D88 file: each disk's size field leads to the next disk's header and
// the last ends with the file; the first disk's first track lies where its
// track table (160 or 164 entries) ends or after it.
bool d88_frame(std::span<const uint8_t> head, uint64_t file_size) {
  // With 2A0h bytes at hand the size field and the first 160 table entries can be read without
  // further checks.
  if (head.size() < kD88HeaderOld || file_size < kD88HeaderOld) return false;
  const uint32_t first_size = le32(head, 0x1C);
  if (first_size < kD88HeaderOld || first_size > file_size) return false;
  // The first nonzero entry decides, and a table of zeros passes as an unformatted disk. 160
  // entries are common to both table sizes.
  for (size_t i = 0; i < 160; ++i) {
    const uint32_t off = le32(head, 0x20 + 4 * i);
    if (off == 0) continue;
    // An offset must be exactly the end of the short table or lie at or after the end of the long
    // one; anything else would point into the table itself.
    if (off != kD88HeaderOld && (off < kD88Header || off > first_size)) return false;
    break;
  }
  // Walks from disk to disk; with a single disk that fills the file the loop body does not run. If
  // head stops before the next size field, the answer is no.
  uint64_t at = first_size;
  while (at < file_size) {
    if (head.size() < at + 0x20) return false;
    const uint32_t size = le32(head, static_cast<size_t>(at) + 0x1C);
    // The minimum size makes every step move forward, and the upper bound keeps at from passing
    // file_size, so the subtraction cannot wrap.
    if (size < kD88HeaderOld || size > file_size - at) return false;
    at += size;
  }
  return true;
}

}  // namespace

// The order goes from the strongest evidence to the weakest: a signature, then a consistent
// header, then the mere size. A D88 file that happens to be as long as a raw dump is thus still
// taken as D88.
std::optional<ImageFormat> image_format_of(std::span<const uint8_t> head, uint64_t file_size) {
  if (head.size() >= 4 && std::memcmp(head.data(), "IMD ", 4) == 0) return ImageFormat::kImd;
  if (d88_frame(head, file_size)) return ImageFormat::kD88;
  if (raw_dump_size(file_size)) return ImageFormat::kRaw;
  return std::nullopt;
}

std::string no_image_format_text(uint64_t file_size) {
  return "no floppy image: no IMD signature, no D88 header that gives the file's size (" + std::to_string(file_size) +
         " bytes), and not the size of a raw SK floppy (" + std::to_string(kRawImageBytes) + " bytes)";
}

// The head check matters beyond the array bound: cylinder 3 head 2 would compute index 8, which is
// cylinder 4 head 0. The upper bound is tracks.size(), as D88 and IMD images can hold more than
// 154 tracks.
ImageTrack* DiskImage::track(int cylinder, int head) {
  const int i = cylinder * 2 + head;
  if (cylinder < 0 || head < 0 || head > 1 || i >= static_cast<int>(tracks.size())) return nullptr;
  return &tracks[i];
}
// The cast is sound because the non-const overload changes nothing; it just returns a pointer,
// which becomes const again here.
const ImageTrack* DiskImage::track(int cylinder, int head) const {
  return const_cast<DiskImage*>(this)->track(cylinder, head);
}

// --- raw ---

std::optional<DiskImage> parse_raw(std::span<const uint8_t> bytes, std::string* error) {
  DiskImage image;
  image.format = ImageFormat::kRaw;
  // The default DiskImage already has 154 tracks without sectors, which is the unformatted medium.
  if (bytes.empty()) return image;
  // A raw dump holds the tracks in order; a shorter file ends on a track
  // boundary and leaves the tracks after it unformatted.
  size_t whole = 0;
  // Adds up track lengths until the file is covered: for 9984 bytes whole goes 3328, 9984 and
  // count ends at 2.
  int count = 0;
  while (count < kImageTracks && whole < bytes.size()) {
    whole += count == 0 ? kFmTrack : kMfmTrack;
    ++count;
  }
  // Catches both a file that ends inside a track and one longer than 154 tracks, where the loop
  // stops with whole still too small.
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

// Compares a track with what standard_track would build. A raw dump stores no ID fields, so
// sectors must come in the order 1 to 26 with the IDs that their position implies. An unformatted
// track is accepted; serialise_raw gives it zeros.
bool raw_can_hold(const DiskImage&, int cylinder, int head, const ImageTrack& track) {
  if (cylinder < 0 || cylinder >= kImageCylinders || head < 0 || head > 1) return false;
  if (!track.formatted()) return true;
  const bool fm = cylinder == 0 && head == 0;
  if (track.sectors.size() != 26) return false;
  for (size_t r = 0; r < 26; ++r) {
    const ImageSector& s = track.sectors[r];
    // s.mfm == fm is the mismatch case: the sector's density is the opposite of what the track
    // calls for.
    if (s.c != cylinder || s.h != head || s.r != r + 1 || s.mfm == fm || s.n != (fm ? 0 : 1) ||
        s.data.size() != (fm ? 128u : 256u))
      return false;
  }
  return true;
}

namespace {

std::optional<std::vector<uint8_t>> serialise_raw(const DiskImage& image, std::string* error) {
  // Output ends with the last formatted track, so the file may be shorter than a full dump. An
  // image without formatted tracks gives no bytes at all, which parse_raw reads back as
  // unformatted.
  int last = -1;
  for (int i = 0; i < static_cast<int>(image.tracks.size()); ++i)
    if (image.tracks[i].formatted()) last = i;
  // Extra tracks past cylinder 76 are tolerated while they are unformatted, since they are not
  // written.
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
    // A gap before the last track must still take its room, or the later tracks would miss the
    // places raw_track_offset gives them. It reads back as formatted, zero-filled sectors.
    if (!t.formatted()) {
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
  if (bytes.size() < kD88HeaderOld) {
    fail(error, "D88 image is shorter than its header");
    return std::nullopt;
  }
  // The name ends at its first zero byte or after 16 bytes.
  size_t name_len = 0;
  while (name_len < 16 && bytes[name_len] != 0) ++name_len;
  image.d88_name.assign(reinterpret_cast<const char*>(bytes.data()), name_len);
  image.write_protected = bytes[0x1A] != 0;
  image.d88_media = bytes[0x1B];
  const uint32_t disk_size = le32(bytes, 0x1C);
  // The lower bound covers the 160 table entries read below; the upper one lets first() take a
  // valid part.
  if (disk_size < kD88HeaderOld || disk_size > bytes.size()) {
    fail(error, "D88 disk size " + std::to_string(disk_size) + " does not match the file (" +
                    std::to_string(bytes.size()) + " bytes)");
    return std::nullopt;
  }
  // All later checks are against this disk alone, so a bad offset cannot reach into the data of a
  // following disk.
  const std::span<const uint8_t> disk = bytes.first(disk_size);
  image.d88_more_disks.assign(bytes.begin() + disk_size, bytes.end());
  // The table has 164 entries, or 160 in images of older tools: the first
  // track offset tells which (it is where the table ends).
  size_t entries = kD88TrackEntries;
  for (size_t i = 0; i < 160; ++i) {
    const uint32_t off = le32(disk, 0x20 + 4 * i);
    if (off != 0) {
      if (off == kD88HeaderOld) entries = 160;
      break;
    }
  }
  const size_t header = 0x20 + 4 * entries;
  // The size check above covers 160 entries only; this one also covers the four more of the long
  // table.
  if (disk.size() < header) {
    fail(error, "D88 track table is truncated");
    return std::nullopt;
  }
  // Room for every table entry while parsing; the tail without sectors is cut off at the end, but
  // not below 154 tracks.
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
    // One pass is granted to read the first sector header, which then supplies the real count. For
    // 26 sectors, k = 0 sets count to 26 and the loop runs on to k = 25. The counts in later
    // headers are ignored.
    size_t count = 1;
    for (size_t k = 0; k < count; ++k) {
      // at stays within the disk on each pass, as the offset and every data size are checked
      // before it moves, so the difference cannot wrap.
      if (disk.size() - at < kD88SectorHeader) {
        fail(error, "D88 track " + std::to_string(i) + ": sector header past the end");
        return std::nullopt;
      }
      const std::span<const uint8_t> h = disk.subspan(at, kD88SectorHeader);
      if (k == 0) {
        count = le16(h, 4);
        if (count == 0) break;
        if (count > 256) {
          fail(error, "D88 track " + std::to_string(i) + " claims " + std::to_string(count) +
                          " sectors");
          return std::nullopt;
        }
      }
      // The stored size rules here, not 128 << n. It may differ from that or be zero.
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
      // Other status values are read as no data error; the model has no place for them.
      s.crc_error = h[8] == kDataCrcError;
      s.data.assign(disk.begin() + at, disk.begin() + at + size);
      // This is the start of the data, after the header; bytes_in_place goes back 16 bytes from
      // here to reach the marks.
      s.file_offset = at;
      at += size;
      track.sectors.push_back(std::move(s));
    }
    if (track.formatted()) highest = std::max(highest, static_cast<int>(i));
  }
  // Formatted extra tracks are kept: if the last one is index 159, 160 tracks remain.
  image.tracks.resize(static_cast<size_t>(highest) + 1);
  return image;
}

namespace {

std::vector<uint8_t> serialise_d88(const DiskImage& image) {
  // The table written has 164 entries even if the image was read with 160, so data can move by 16
  // bytes. assign_file_offsets counts on this same header length.
  std::vector<uint8_t> out(kD88Header, 0);
  // At most 16 bytes are copied, which leaves byte 16 as a zero terminator.
  std::memcpy(out.data(), image.d88_name.data(), std::min<size_t>(16, image.d88_name.size()));
  out[0x1A] = image.write_protected ? kD88Protected : 0;
  out[0x1B] = image.d88_media;
  const size_t n = std::min<size_t>(image.tracks.size(), kD88TrackEntries);
  for (size_t i = 0; i < n; ++i) {
    const ImageTrack& t = image.tracks[i];
    if (!t.formatted()) continue;
    // The current end of out is where this track will start, so the entry must be set before the
    // first sector is appended. Unformatted tracks keep the zero that marks them.
    put32_at(out, 0x20 + 4 * i, static_cast<uint32_t>(out.size()));
    for (const ImageSector& s : t.sectors) {
      out.push_back(s.c);
      out.push_back(s.h);
      out.push_back(s.r);
      out.push_back(s.n);
      put16(out, static_cast<uint16_t>(t.sectors.size()));
      out.push_back(s.mfm ? 0 : kD88Fm);
      out.push_back(s.deleted ? kD88Deleted : 0);
      out.push_back(s.crc_error ? kDataCrcError : 0);
      // Fills bytes 9 to 13, so that the data size lands at byte 14 where parse_d88 looks for it.
      out.insert(out.end(), 5, 0);
      put16(out, static_cast<uint16_t>(s.data.size()));
      out.insert(out.end(), s.data.begin(), s.data.end());
    }
  }
  // Set before the further disks are appended, since the field counts this disk alone.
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
  // The first 1Ah ends the text part; the binary track records start right after it.
  const auto eof = std::find(bytes.begin(), bytes.end(), uint8_t{0x1A});
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "IMD ", 4) != 0 || eof == bytes.end()) {
    fail(error, "not an IMD image (no \"IMD\" header ended by 1Ah)");
    return std::nullopt;
  }
  const std::string head(bytes.begin(), eof);
  // The text is split at its first line break, and serialise_imd puts that break back between the
  // two parts.
  const size_t line_end = head.find("\r\n");
  if (line_end == std::string::npos) {
    image.imd_header = head;
  } else {
    image.imd_header = head.substr(0, line_end);
    image.imd_comment = head.substr(line_end + 2);
  }
  size_t at = static_cast<size_t>(eof - bytes.begin()) + 1;
  const size_t end = bytes.size();
  // at does not pass end, because each advance is preceded by a check; the subtraction therefore
  // cannot wrap.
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
    const int hd = head_flags & 0x0F;
    // The low four bits are the head. Bits 80h and 40h announce the optional maps below, while 10h
    // and 20h are refused.
    if (mode > 5 || hd > 1 || (head_flags & 0x30) != 0) {
      fail(error, "IMD track header has an unknown mode or head");
      return std::nullopt;
    }
    if (size_code > 6 && size_code != 0xFF) {
      fail(error, "IMD sector size code " + std::to_string(size_code) + " is unknown");
      return std::nullopt;
    }
    // Cylinder 81 head 1 gives 163, the last index accepted.
    const int index = cyl * 2 + hd;
    if (index >= kMaxTracks) {
      fail(error, "IMD cylinder " + std::to_string(cyl) + " is beyond the drive");
      return std::nullopt;
    }
    const bool cmap = head_flags & 0x80, hmap = head_flags & 0x40;
    // For 26 sectors with a cylinder map this is 26 * 2 = 52 bytes; size code FFh adds a two-byte
    // size per sector, making 104.
    const size_t maps = nsec * (1u + cmap + hmap) + (size_code == 0xFF ? 2u * nsec : 0u);
    if (!need(maps)) {
      fail(error, "IMD sector maps are truncated");
      return std::nullopt;
    }
    // A map that is absent takes no room, so its start coincides with that of the next one.
    const size_t smap_at = at, cmap_at = at + nsec, hmap_at = cmap_at + (cmap ? nsec : 0);
    const size_t size_at = hmap_at + (hmap ? nsec : 0);
    at += maps;
    if (static_cast<int>(image.tracks.size()) <= index) image.tracks.resize(index + 1);
    ImageTrack& track = image.tracks[index];
    // A record with zero sectors leaves its track unformatted and so does not count as a first
    // copy.
    if (track.formatted()) {
      fail(error, "IMD image holds cylinder " + std::to_string(cyl) + " head " +
                      std::to_string(hd) + " twice");
      return std::nullopt;
    }
    for (size_t k = 0; k < nsec; ++k) {
      ImageSector s;
      s.r = bytes[smap_at + k];
      // Without a map, each sector takes the cylinder or head of the track header.
      s.c = cmap ? bytes[cmap_at + k] : cyl;
      s.h = hmap ? bytes[hmap_at + k] : static_cast<uint8_t>(hd);
      s.mfm = mode >= 3;
      size_t size = 0;
      if (size_code == 0xFF) {
        size = le16(bytes, size_at + 2 * k);
        // Finds the smallest n whose 128 << n holds the size: 1024 gives 3, and so does 1000. The
        // search stops at 7.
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
      // Kind 0 keeps the sector's ID with empty data. The other kinds come in pairs, plain then
      // compressed: 1 and 2 normal, 3 and 4 deleted, 5 and 6 with a data error, 7 and 8 with both.
      if (kind != 0) {
        const bool compressed = kind % 2 == 0;
        s.deleted = kind == 3 || kind == 4 || kind == 7 || kind == 8;
        s.crc_error = kind >= 5;
        if (compressed) {
          if (!need(1)) {
            fail(error, "IMD compressed sector is truncated");
            return std::nullopt;
          }
          // A compressed sector stores one byte, which is repeated to the full size.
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

// Used when the image brought no header line of its own. The text holds the local time, so two
// saves of such an image can differ in these bytes.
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
    // The flags and the size code come before the sector records in the file, so all sectors are
    // looked at first to see which maps are needed.
    bool cmap = false, hmap = false, uniform = true;
    const uint8_t n0 = t.sectors[0].n;
    for (const ImageSector& s : t.sectors) {
      cmap |= s.c != cyl;
      hmap |= s.h != hd;
      // One size code serves the track when the sectors agree on n and each is empty or exactly
      // 128 << n long. A single 200-byte sector among 256-byte ones turns the code into FFh and
      // adds the size table.
      const size_t want = s.n <= 6 ? (128u << s.n) : 0;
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
      // Must come before the fill test: all_of is true for an empty range, and data[0] would then
      // be read from nothing.
      if (s.data.empty()) {
        out.push_back(0);
        continue;
      }
      const bool same = std::all_of(s.data.begin(), s.data.end(),
                                    [&](uint8_t b) { return b == s.data[0]; });
      // The odd kinds hold full data and the next even one holds a single fill byte. A deleted
      // sector filled with E5h becomes 3, then 4, followed by one E5h.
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
  // kRaw leaves the switch for the last return, so the function has a result for every value of
  // format.
  switch (format) {
    case ImageFormat::kD88: return parse_d88(bytes, error);
    case ImageFormat::kImd: return parse_imd(bytes, error);
    case ImageFormat::kRaw: break;
  }
  return parse_raw(bytes, error);
}

std::optional<std::vector<uint8_t>> serialise_image(const DiskImage& image, std::string* error) {
  switch (image.format) {
    // D88 and IMD output has no failure path, so error stays untouched for them.
    case ImageFormat::kD88: return serialise_d88(image);
    case ImageFormat::kImd: return serialise_imd(image);
    case ImageFormat::kRaw: break;
  }
  return serialise_raw(image, error);
}

// --- files ---

void assign_file_offsets(DiskImage& image) {
  if (image.format == ImageFormat::kImd) return;
  if (image.format == ImageFormat::kRaw) {
    for (size_t i = 0; i < image.tracks.size(); ++i) {
      // Starts anew from the track index, because serialise_raw pads unformatted tracks before the
      // last formatted one.
      size_t at = raw_track_offset(static_cast<int>(i));
      for (ImageSector& s : image.tracks[i].sectors) {
        s.file_offset = at;
        at += s.data.size();
      }
    }
    return;
  }
  // Follows serialise_d88 step by step and must change with it: the long header, then 16 bytes
  // before each sector's data. The first data lies at 2B0h + 10h = 2C0h, and unformatted tracks
  // take no room.
  size_t at = kD88Header;
  const size_t n = std::min<size_t>(image.tracks.size(), kD88TrackEntries);
  for (size_t i = 0; i < n; ++i)
    for (ImageSector& s : image.tracks[i].sectors) {
      s.file_offset = at + kD88SectorHeader;
      at += kD88SectorHeader + s.data.size();
    }
}


std::optional<std::vector<uint8_t>> bytes_in_place(const DiskImage& image,
                                                   std::span<const uint8_t> file) {
  if (image.format == ImageFormat::kImd || file.empty()) return std::nullopt;
  // Works on a copy, so a nullopt halfway through leaves the caller's bytes as they were.
  std::vector<uint8_t> out(file.begin(), file.end());
  if (image.format == ImageFormat::kD88) {
    // The disk name, when it says otherwise than the file.
    if (out.size() < kD88HeaderOld) return std::nullopt;
    size_t len = 0;
    while (len < 16 && out[len] != 0) ++len;
    // The field is rewritten only on a difference; otherwise bytes behind the name's terminator
    // survive.
    if (std::string_view(reinterpret_cast<const char*>(out.data()), len) != image.d88_name) {
      // Clears the 16 name bytes and the terminator, so no tail of a longer old name stays behind.
      std::memset(out.data(), 0, 17);
      std::memcpy(out.data(), image.d88_name.data(), std::min<size_t>(16, image.d88_name.size()));
    }
  }
  for (const ImageTrack& track : image.tracks)
    for (const ImageSector& s : track.sectors) {
      // The offset is compared with the length before it is subtracted, so the subtraction cannot
      // wrap.
      if (s.file_offset == 0 || s.file_offset > out.size() || s.data.size() > out.size() - s.file_offset)
        return std::nullopt;
      std::memcpy(out.data() + s.file_offset, s.data.data(), s.data.size());
      if (image.format != ImageFormat::kD88) continue;
      // The marks live in the sector header just before the data; a value
      // that already says the same is kept as it is.
      if (s.file_offset < kD88SectorHeader) return std::nullopt;
      uint8_t* header = out.data() + s.file_offset - kD88SectorHeader;
      // A sector whose length has changed cannot be put in place without moving what follows it.
      if (le16(std::span<const uint8_t>(header, kD88SectorHeader), 14) != s.data.size()) return std::nullopt;
      // A header byte of 01h for a deleted sector stays 01h instead of becoming 10h.
      if ((header[7] != 0) != s.deleted) header[7] = s.deleted ? kD88Deleted : 0;
      // With no data error in the model, a status other than B0h stays in the file.
      if ((header[8] == kDataCrcError) != s.crc_error) header[8] = s.crc_error ? kDataCrcError : 0;
    }
  return out;
}

}  // namespace pc98
