// What each container format offers behind disk_image.h: one codec per
// format, each in its own file (image_raw.cpp, image_d88.cpp,
// image_imd.cpp), and the byte helpers they share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pc98/disk/disk_image.h"

namespace pc98 {

struct ImageCodec {
  std::optional<DiskImage> (*parse)(std::span<const uint8_t> bytes, std::string* error);
  std::optional<std::vector<uint8_t>> (*serialise)(const DiskImage& image, std::string* error);
  // Sets file_offset of every sector to where serialise puts its data;
  // nullptr when the format packs sectors (their offsets stay unknown).
  void (*assign_file_offsets)(DiskImage& image);
  // Puts what the format keeps beside the sectors' data (names, marks) into
  // file, the bytes as last read; false when it cannot be said in place.
  // nullptr when nothing but the data is kept.
  bool (*mark_in_place)(const DiskImage& image, std::vector<uint8_t>& file);
};

const ImageCodec& raw_codec();
const ImageCodec& d88_codec();
const ImageCodec& imd_codec();
const ImageCodec& codec_of(ImageFormat format);

namespace image_bytes {

inline uint16_t le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
inline uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32_at(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace image_bytes

// The raw dump's frame, shared with the reader that answers from the file.
inline constexpr size_t kRawFmTrackBytes = 26 * 128;
inline constexpr size_t kRawMfmTrackBytes = 26 * 256;
inline size_t raw_track_offset(int index) {
  return index == 0 ? 0 : kRawFmTrackBytes + static_cast<size_t>(index - 1) * kRawMfmTrackBytes;
}

}  // namespace pc98
