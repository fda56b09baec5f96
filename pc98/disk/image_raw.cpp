// Raw sector dumps: the 154 tracks of an SK floppy in order, cylinder 0
// head 0 of 26 single-density sectors of 128 bytes, every other track of
// 26 double-density sectors of 256.  Nothing but the data is stored, so a
// dump holds only that layout; a dump cut short keeps the sectors before
// the cut.
#include <algorithm>

#include "pc98/disk/image_codec.h"

namespace pc98 {

namespace {

using image_bytes::fail;

// The sectors of one SK track; bytes holds the data of the first ones (as
// many whole sectors as it has), base is where they lie in the file.
ImageTrack standard_track(int cylinder, int head, std::span<const uint8_t> bytes, size_t base) {
  ImageTrack t;
  const bool fm = cylinder == 0 && head == 0;
  const size_t size = fm ? 128 : 256;
  const size_t count = std::min<size_t>(26, bytes.size() / size);
  t.sectors.reserve(count);
  for (size_t r = 0; r < count; ++r) {
    ImageSector& s = t.sectors.emplace_back();
    s.c = static_cast<uint8_t>(cylinder);
    s.h = static_cast<uint8_t>(head);
    s.r = static_cast<uint8_t>(r + 1);
    s.n = fm ? 0 : 1;
    s.mfm = !fm;
    s.data.assign(bytes.subspan(r * size, size));
    s.file_offset = base + r * size;
  }
  return t;
}

std::optional<DiskImage> parse(std::span<const uint8_t> bytes, std::string* error) {
  DiskImage image;
  image.format = ImageFormat::kRaw;
  if (bytes.empty()) return image;
  if (bytes.size() > kRawImageBytes) {
    fail(error, "raw image of " + std::to_string(bytes.size()) + " bytes is not an SK floppy dump (expected " +
                    std::to_string(kRawImageBytes) + " bytes)");
    return std::nullopt;
  }
  for (int i = 0; i < kImageTracks; ++i) {
    const size_t at = raw_track_offset(i);
    if (at >= bytes.size()) {
      image.faults.push_back({i / 2, i % 2, 0, true, bytes.size(), "the dump ends"});
      break;
    }
    const size_t len = std::min(i == 0 ? kRawFmTrackBytes : kRawMfmTrackBytes, bytes.size() - at);
    image.tracks[i] = standard_track(i / 2, i % 2, bytes.subspan(at, len), at);
    if (image.tracks[i].sectors.size() < 26) {
      image.faults.push_back({i / 2, i % 2, image.tracks[i].sectors.size(), true, bytes.size(), "the dump ends"});
      break;
    }
  }
  return image;
}

std::optional<std::vector<uint8_t>> serialise(const DiskImage& image, std::string* error) {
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
      out.resize(out.size() + (i == 0 ? kRawFmTrackBytes : kRawMfmTrackBytes), 0);
      continue;
    }
    for (const ImageSector& s : t.sectors) out.insert(out.end(), s.data.begin(), s.data.end());
  }
  return out;
}

void place_sectors(DiskImage& image) {
  for (size_t i = 0; i < image.tracks.size(); ++i) {
    size_t at = raw_track_offset(static_cast<int>(i));
    for (ImageSector& s : image.tracks[i].sectors) {
      s.file_offset = at;
      at += s.data.size();
    }
  }
}

}  // namespace

bool raw_can_hold(const DiskImage&, int cylinder, int head, const ImageTrack& track) {
  if (cylinder < 0 || cylinder >= kImageCylinders || head < 0 || head > 1) return false;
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

std::optional<DiskImage> parse_raw(std::span<const uint8_t> bytes, std::string* error) { return parse(bytes, error); }

const ImageCodec& raw_codec() {
  static const ImageCodec kCodec{parse, serialise, place_sectors, nullptr};
  return kCodec;
}

}  // namespace pc98
