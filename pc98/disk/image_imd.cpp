// IMD images: an "IMD" header line and a comment ended by 1Ah, then one
// record per track - mode, cylinder, head (with flags for the cylinder and
// head maps), sector count, size code, the sector numbering map, the
// optional maps, then one data record per sector: unavailable, normal or
// compressed to one repeated byte, each possibly deleted or with a data
// error.  Records follow each other, so a track whose record is not sound
// ends what can be read of the file.
#include <algorithm>
#include <cstring>
#include <ctime>

#include <time.h>

#include "pc98/disk/image_codec.h"

namespace pc98 {

namespace {

using image_bytes::fail;
using image_bytes::le16;
using image_bytes::put16;

constexpr int kMaxTracks = kD88TrackEntries;  // 82 cylinders, both heads

// A cursor, at_, walks the bytes once; each read_track call consumes one whole record or records a
// fault and stops the walk. The bytes and the image are only referred to, so both must outlive the
// parser.
class ImdParser {
 public:
  ImdParser(std::span<const uint8_t> bytes, DiskImage& image) : bytes_(bytes), image_(image) {}

  // Reads the track records from at on, to the end of the file or the
  // first record that cannot be followed.
  void read_tracks(size_t at) {
    at_ = at;
    while (at_ < bytes_.size())
      if (!read_track()) return;
  }

 private:
  // at_ never passes the end, because each step forward follows a successful need for that many
  // bytes; the subtraction therefore cannot wrap.
  bool need(size_t n) const { return bytes_.size() - at_ >= n; }

  // The tracks from cylinder/head on are lost with the rest of the file.
  bool lost_from(int cylinder, int head, size_t kept, size_t at, std::string what) {
    // The true marks the rest of the file as lost, and the false returned ends the loop in
    // read_tracks. Sectors already stored stay in the image.
    image_.faults.push_back({cylinder, head, kept, true, at, std::move(what)});
    return false;
  }
  // The track after the last one read: where a record that names no
  // track of its own breaks the file.
  std::pair<int, int> next_track() const {
    // With nothing read this is 0, cylinder 0 head 0; after index 5 (cylinder 2, head 1) it is 6,
    // cylinder 3 head 0.
    const int next = last_index_ + 1;
    return {next / 2, next % 2};
  }

  bool read_track() {
    const size_t record = at_;
    auto [next_cyl, next_head] = next_track();
    if (!need(5)) return lost_from(next_cyl, next_head, 0, record, "the track header breaks off");
    const uint8_t mode = bytes_[at_], cyl = bytes_[at_ + 1], head_flags = bytes_[at_ + 2];
    const uint8_t nsec = bytes_[at_ + 3], size_code = bytes_[at_ + 4];
    const int hd = head_flags & 0x0F;
    // With a bad mode or head the header's own track number is not relied on, so the fault is put
    // at the track expected next.
    if (mode > 5 || hd > 1 || (head_flags & 0x30) != 0)
      return lost_from(next_cyl, next_head, 0, record, "the track header has an unknown mode or head");
    if (size_code > 6 && size_code != 0xFF)
      return lost_from(cyl, hd, 0, record, "sector size code " + std::to_string(size_code) + " is unknown");
    // Tracks alternate heads: cylinder 81 head 1 is index 163, the last one accepted.
    const int index = cyl * 2 + hd;
    if (index >= kMaxTracks)
      return lost_from(next_cyl, next_head, 0, record, "cylinder " + std::to_string(cyl) + " is beyond the drive");
    at_ += 5;
    const bool cmap = head_flags & 0x80, hmap = head_flags & 0x40;
    // The flags count as 0 or 1: 26 sectors with both maps and a size table take 26 * 3 + 52 = 130
    // bytes.
    const size_t maps = nsec * (1u + cmap + hmap) + (size_code == 0xFF ? 2u * nsec : 0u);
    if (!need(maps)) return lost_from(cyl, hd, 0, record, "the sector maps break off");
    // The maps lie in this order: numbers, cylinders, heads, sizes. An absent one takes no room,
    // so the next starts where it would have been.
    const size_t smap_at = at_, cmap_at = at_ + nsec, hmap_at = cmap_at + (cmap ? nsec : 0);
    const size_t size_at = hmap_at + (hmap ? nsec : 0);
    at_ += maps;
    // Code FFh means a table of 16-bit sizes, one per sector; otherwise the code gives one size
    // for the track, 3 being 128 << 3 = 1024 bytes.
    auto size_of = [&](size_t k) -> size_t {
      return size_code == 0xFF ? le16(bytes_, size_at + 2 * k) : size_t{128} << size_code;
    };
    // The geometry is checked before any sector is expanded: a compressed
    // record of one byte may claim 8 KB.
    size_t track_bytes = 0;
    for (size_t k = 0; k < nsec; ++k) track_bytes += size_of(k);
    const bool impossible = nsec > kMaxTrackSectors || track_bytes > kMaxTrackBytes;
    if (static_cast<int>(image_.tracks.size()) <= index) image_.tracks.resize(index + 1);
    const bool twice = image_.tracks[index].formatted();
    ImageTrack ignored;
    // A refused track is still walked sector by sector, since only that tells where the next
    // record starts. Its sectors are skipped, and a track read earlier is left untouched.
    ImageTrack& track = impossible || twice ? ignored : image_.tracks[index];
    track.sectors.reserve(nsec);
    for (size_t k = 0; k < nsec; ++k) {
      const size_t sector_record = at_;
      if (!need(1)) return lost_from(cyl, hd, track.sectors.size(), sector_record, "the sector records break off");
      const uint8_t kind = bytes_[at_++];
      if (kind > 8)
        return lost_from(cyl, hd, track.sectors.size(), sector_record,
                         "sector record kind " + std::to_string(kind) + " is unknown");
      const size_t size = size_of(k);
      // Kinds go in pairs, the even one compressed: 1 and 2 normal, 3 and 4 deleted, 5 and 6 with
      // a data error, 7 and 8 both. Kind 2 in a 1024-byte sector stores 1 byte.
      const bool compressed = kind != 0 && kind % 2 == 0;
      const size_t stored = kind == 0 ? 0 : compressed ? 1 : size;
      if (!need(stored)) return lost_from(cyl, hd, track.sectors.size(), sector_record, "the sector data breaks off");
      if (&track == &ignored) {
        at_ += stored;
        continue;
      }
      // Added before the test for kind 0, so an unavailable sector keeps its ID and has empty
      // data, which serialise writes back as kind 0.
      ImageSector& s = track.sectors.emplace_back();
      s.r = bytes_[smap_at + k];
      s.c = cmap ? bytes_[cmap_at + k] : cyl;
      s.h = hmap ? bytes_[hmap_at + k] : static_cast<uint8_t>(hd);
      s.mfm = mode >= 3;
      if (size_code == 0xFF) {
        // The smallest code whose size holds the sector, at most 7: 256 bytes give 1, 300 bytes
        // give 2.
        int n = 0;
        while (n < 7 && (128u << n) < size) ++n;
        s.n = static_cast<uint8_t>(n);
      } else {
        s.n = size_code;
      }
      if (kind == 0) continue;
      s.deleted = kind == 3 || kind == 4 || kind == 7 || kind == 8;
      s.crc_error = kind >= 5;
      if (compressed)
        s.data.assign(size, bytes_[at_]);
      else
        s.data.assign(bytes_.subspan(at_, size));
      at_ += stored;
    }
    // Reached only when the whole record could be followed, so the fault is for this track alone
    // (false) and reading goes on.
    if (impossible)
      image_.faults.push_back({cyl, hd, 0, false, record,
                               std::to_string(nsec) + " sectors of " + std::to_string(track_bytes) +
                                   " bytes in all, more than a track holds"});
    else if (twice)
      image_.faults.push_back({cyl, hd, image_.tracks[index].sectors.size(), false, record,
                               "the track is held a second time (the first is read)"});
    // Records may come in any cylinder order, so the highest index counts and not the latest.
    last_index_ = std::max(last_index_, index);
    return true;
  }

  std::span<const uint8_t> bytes_;
  DiskImage& image_;
  size_t at_ = 0;
  int last_index_ = -1;
};

// Only a bad header refuses the file; trouble in the tracks goes to image.faults and the image is
// still returned. An empty file gives an image with no track read.
std::optional<DiskImage> parse(std::span<const uint8_t> bytes, std::string* error) {
  DiskImage image;
  image.format = ImageFormat::kImd;
  if (bytes.empty()) return image;
  // The first 1Ah ends the text, so neither the header line nor the comment can contain one.
  const auto eof = std::find(bytes.begin(), bytes.end(), uint8_t{0x1A});
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "IMD ", 4) != 0 || eof == bytes.end()) {
    fail(error, "not an IMD image (no \"IMD\" header ended by 1Ah)");
    return std::nullopt;
  }
  const std::string head(bytes.begin(), eof);
  const size_t line_end = head.find("\r\n");
  if (line_end == std::string::npos) {
    // Without a line break the whole text is the header line and the comment stays empty.
    image.imd_header = head;
  } else {
    image.imd_header = head.substr(0, line_end);
    image.imd_comment = head.substr(line_end + 2);
  }
  ImdParser(bytes, image).read_tracks(static_cast<size_t>(eof - bytes.begin()) + 1);
  // The image ends with at least kImageTracks tracks: the resize adds unformatted ones when the
  // file held fewer, and drops unformatted ones past the last formatted track.
  int highest = kImageTracks - 1;
  for (int i = static_cast<int>(image.tracks.size()) - 1; i > highest; --i)
    if (image.tracks[i].formatted()) highest = i;
  image.tracks.resize(static_cast<size_t>(highest) + 1);
  return image;
}

// Used only when the image brings no header line of its own. localtime_r fills a local tm, so
// threads writing images at once do not share a buffer.
std::string default_header() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[64];
  std::strftime(text, sizeof text, "IMD 1.18: %d/%m/%Y %H:%M:%S", &tm);
  return text;
}

// Writes the fields in the order read_track takes them. Unformatted tracks get no record, and the
// next record's own cylinder and head show the gap.
std::optional<std::vector<uint8_t>> serialise(const DiskImage& image, std::string*) {
  std::vector<uint8_t> out;
  const std::string header = image.imd_header.empty() ? default_header() : image.imd_header;
  out.insert(out.end(), header.begin(), header.end());
  out.push_back('\r');
  out.push_back('\n');
  out.insert(out.end(), image.imd_comment.begin(), image.imd_comment.end());
  out.push_back(0x1A);
  for (size_t i = 0; i < image.tracks.size(); ++i) {
    const ImageTrack& t = image.tracks[i];
    if (!t.formatted()) continue;
    const uint8_t cyl = static_cast<uint8_t>(i / 2), hd = static_cast<uint8_t>(i % 2);
    bool cmap = false, hmap = false, uniform = true;
    const uint8_t n0 = t.sectors[0].n;
    for (const ImageSector& s : t.sectors) {
      // A map is needed only when some ID differs from the track's real place; otherwise
      // read_track fills in the header's cylinder and head.
      cmap |= s.c != cyl;
      hmap |= s.h != hd;
      // One size code serves the track only if all sectors share it and their data fit it. A
      // sector with n = 1 but 128 bytes of data, or an n above 6, forces the size table. Empty
      // data do not count against it.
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
      if (s.data.empty()) {
        out.push_back(0);
        continue;
      }
      // Data are not empty here, so the first byte exists to compare with.
      const bool same = std::all_of(s.data.begin(), s.data.end(), [&](uint8_t b) { return b == s.data[0]; });
      // The odd kind is the plain form and the next one its compressed twin: a deleted sector
      // filled with one value goes from 3 to 4 and stores that byte once.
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

std::optional<DiskImage> parse_imd(std::span<const uint8_t> bytes, std::string* error) { return parse(bytes, error); }

const ImageCodec& imd_codec() {
  // Neither in-place hook is offered: a sector's record is one data byte or its full size
  // depending on the contents, so a change of data can move everything after it.
  static const ImageCodec kCodec{parse, serialise, nullptr, nullptr};
  return kCodec;
}

}  // namespace pc98
