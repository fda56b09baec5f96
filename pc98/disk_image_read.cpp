/*
 * Answers a floppy request from an image in memory, copying sectors with consecutive numbers from
 * one track into the request's buffer and returning a status byte.
 */
#include "pc98/disk_image_read.h"

#include <algorithm>
#include <cstring>

namespace pc98 {

uint8_t read_image_sectors(const DiskImage& image, const DiskRequest& rq) {
  const uint8_t op = rq.command & 0x0F;
  if (op == disk_cmd::kInitialise || op == disk_cmd::kSense) return disk_status::kOk;
  if (op != disk_cmd::kReadData) return disk_status::kAbnormalEnd;
  const bool mfm = (rq.command & disk_cmd::kMfmFlag) != 0;
  if (rq.cylinder >= kImageCylinders) return disk_status::kNoData;
  const ImageTrack* track = image.track(rq.cylinder, rq.head);
  if (track == nullptr) return disk_status::kNoData;
  // A track recorded only in the other density fails just like an unformatted one.
  if (!track->formatted() ||
      std::none_of(track->sectors.begin(), track->sectors.end(),
                   [&](const ImageSector& s) { return s.mfm == mfm; }))
    return disk_status::kMissingAddressMark;
  if (rq.length_code > 7) return disk_status::kNoData;
  const size_t size = size_t{128} << rq.length_code;
  size_t done = 0;
  uint8_t r = rq.sector;
  while (done < rq.buffer.size()) {
    const ImageSector* s = nullptr;
    // The whole ID must match, not the position on the track; among duplicates the first wins.
    for (const ImageSector& t : track->sectors)
      if (t.c == rq.cylinder && t.h == rq.head && t.r == r && t.n == rq.length_code && t.mfm == mfm) {
        s = &t;
        break;
      }
    if (s == nullptr) return disk_status::kNoData;
    if (s->data.empty()) return disk_status::kDataError;
    // The last sector may be cut: 256-byte sectors and a 300-byte buffer give 256, then 44.
    const size_t part = std::min(size, rq.buffer.size() - done);
    const size_t have = std::min(part, s->data.size());
    std::memcpy(rq.buffer.data() + done, s->data.data(), have);
    std::memset(rq.buffer.data() + done + have, 0, part - have);
    // Tested after the copy, so the bad sector's bytes, zero-padded if short, still reach the
    // buffer.
    if (s->crc_error || s->data.size() != size) return disk_status::kDataError;
    done += part;
    ++r;
  }
  return disk_status::kOk;
}

}  // namespace pc98
