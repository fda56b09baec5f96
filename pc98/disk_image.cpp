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

constexpr size_t kFmTrack = 26 * 128;
constexpr size_t kMfmTrack = 26 * 256;
constexpr size_t kD88Header = 0x2B0;
constexpr size_t kD88HeaderOld = 0x2A0;
constexpr size_t kD88SectorHeader = 16;
constexpr int kMaxTracks = kD88TrackEntries;  // 82 cylinders, both heads
constexpr uint8_t kD88Protected = 0x10;
constexpr uint8_t kD88Fm = 0x40;
constexpr uint8_t kD88Deleted = 0x10;
constexpr uint8_t kDataCrcError = 0xB0;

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
void put32_at(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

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
    if (bytes.empty())
      s.data.assign(size, 0);
    else
      s.data.assign(bytes.begin() + r * size, bytes.begin() + (r + 1) * size);
    s.file_offset = base + r * size;
  }
  return t;
}

size_t raw_track_offset(int index) { return index == 0 ? 0 : kFmTrack + (index - 1) * kMfmTrack; }

std::string lower_ext(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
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

ImageFormat image_format_for(std::string_view path) {
  const std::string ext = lower_ext(path);
  if (ext == "d88" || ext == "d98") return ImageFormat::kD88;
  if (ext == "imd") return ImageFormat::kImd;
  return ImageFormat::kRaw;
}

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
  if (bytes.empty()) return image;
  // A raw dump holds the tracks in order; a shorter file ends on a track
  // boundary and leaves the tracks after it unformatted.
  size_t whole = 0;
  int count = 0;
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

namespace {

std::optional<std::vector<uint8_t>> serialise_raw(const DiskImage& image, std::string* error) {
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
  size_t name_len = 0;
  while (name_len < 16 && bytes[name_len] != 0) ++name_len;
  image.d88_name.assign(reinterpret_cast<const char*>(bytes.data()), name_len);
  image.write_protected = bytes[0x1A] != 0;
  image.d88_media = bytes[0x1B];
  const uint32_t disk_size = le32(bytes, 0x1C);
  if (disk_size < kD88HeaderOld || disk_size > bytes.size()) {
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
      if (off == kD88HeaderOld) entries = 160;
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
      fail(error, "D88 track " + std::to_string(i) + " lies outside the image");
      return std::nullopt;
    }
    ImageTrack& track = image.tracks[i];
    size_t at = off;
    size_t count = 1;
    for (size_t k = 0; k < count; ++k) {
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
      s.crc_error = h[8] == kDataCrcError;
      s.data.assign(disk.begin() + at, disk.begin() + at + size);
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
  std::vector<uint8_t> out(kD88Header, 0);
  std::memcpy(out.data(), image.d88_name.data(), std::min<size_t>(16, image.d88_name.size()));
  out[0x1A] = image.write_protected ? kD88Protected : 0;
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
      out.push_back(s.mfm ? 0 : kD88Fm);
      out.push_back(s.deleted ? kD88Deleted : 0);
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

}  // namespace

// --- IMD ---

std::optional<DiskImage> parse_imd(std::span<const uint8_t> bytes, std::string* error) {
  DiskImage image;
  image.format = ImageFormat::kImd;
  if (bytes.empty()) return image;
  const auto eof = std::find(bytes.begin(), bytes.end(), uint8_t{0x1A});
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "IMD ", 4) != 0 || eof == bytes.end()) {
    fail(error, "not an IMD image (no \"IMD\" header ended by 1Ah)");
    return std::nullopt;
  }
  const std::string head(bytes.begin(), eof);
  const size_t line_end = head.find("\r\n");
  if (line_end == std::string::npos) {
    image.imd_header = head;
  } else {
    image.imd_header = head.substr(0, line_end);
    image.imd_comment = head.substr(line_end + 2);
  }
  size_t at = static_cast<size_t>(eof - bytes.begin()) + 1;
  const size_t end = bytes.size();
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
    const size_t maps = nsec * (1u + cmap + hmap) + (size_code == 0xFF ? 2u * nsec : 0u);
    if (!need(maps)) {
      fail(error, "IMD sector maps are truncated");
      return std::nullopt;
    }
    const size_t smap_at = at, cmap_at = at + nsec, hmap_at = cmap_at + (cmap ? nsec : 0);
    const size_t size_at = hmap_at + (hmap ? nsec : 0);
    at += maps;
    if (static_cast<int>(image.tracks.size()) <= index) image.tracks.resize(index + 1);
    ImageTrack& track = image.tracks[index];
    if (track.formatted()) {
      fail(error, "IMD image holds cylinder " + std::to_string(cyl) + " head " +
                      std::to_string(hd) + " twice");
      return std::nullopt;
    }
    for (size_t k = 0; k < nsec; ++k) {
      ImageSector s;
      s.r = bytes[smap_at + k];
      s.c = cmap ? bytes[cmap_at + k] : cyl;
      s.h = hmap ? bytes[hmap_at + k] : static_cast<uint8_t>(hd);
      s.mfm = mode >= 3;
      size_t size = 0;
      if (size_code == 0xFF) {
        size = le16(bytes, size_at + 2 * k);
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
      if (kind != 0) {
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
    bool cmap = false, hmap = false, uniform = true;
    const uint8_t n0 = t.sectors[0].n;
    for (const ImageSector& s : t.sectors) {
      cmap |= s.c != cyl;
      hmap |= s.h != hd;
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
      const bool same = std::all_of(s.data.begin(), s.data.end(),
                                    [&](uint8_t b) { return b == s.data[0]; });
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
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(error, path + ": not a regular file");
    return std::nullopt;
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  bytes.resize(got);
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
std::string parent_dir(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
}  // namespace

ImageLock::~ImageLock() { release(); }
ImageLock::ImageLock(ImageLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
ImageLock& ImageLock::operator=(ImageLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool ImageLock::acquire(const std::string& path, std::string* error, bool shared) {
  release();
  const std::string dir = parent_dir(path);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(error, dir + ": " + std::strerror(errno));
  while (::flock(fd, shared ? LOCK_SH : LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return fail(error, dir + ": cannot lock: " + std::strerror(errno));
    }
  }
  fd_ = fd;
  return true;
}

void ImageLock::release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

void set_atomic_write_hook(AtomicWriteHook h) { g_hook = h; }

void assign_file_offsets(DiskImage& image) {
  if (image.format == ImageFormat::kImd) return;
  if (image.format == ImageFormat::kRaw) {
    for (size_t i = 0; i < image.tracks.size(); ++i) {
      size_t at = raw_track_offset(static_cast<int>(i));
      for (ImageSector& s : image.tracks[i].sectors) {
        s.file_offset = at;
        at += s.data.size();
      }
    }
    return;
  }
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

// A journal record: "SKJ1", u32 record length, u64 image size, u32 patch
// count, the patches (u64 offset, u32 length, bytes), u64 checksum of all
// that precedes it.  A finished record has its magic turned into "SKJ0";
// the file stays for the next write, so that no write pays for creating
// and removing it.
constexpr size_t kJournalFixed = 4 + 4 + 8 + 4;
constexpr char kJournalDone[4] = {'S', 'K', 'J', '0'};

// Applies the patches of a journal record to the open image.  *torn: the
// record is incomplete or belongs to no write of this image (nothing to do).
bool apply_journal(int image_fd, std::span<const uint8_t> j, bool* torn) {
  *torn = true;
  if (j.size() < kJournalFixed + 8 || std::memcmp(j.data(), kJournalMagic, 4) != 0) return false;
  const size_t length = le32(j, 4);
  if (length < kJournalFixed + 8 || length > j.size()) return false;
  const size_t body = length - 8;
  if (fnv1a(j.first(body)) != le64(j, body)) return false;
  struct stat st {};
  if (::fstat(image_fd, &st) != 0 || le64(j, 8) != static_cast<uint64_t>(st.st_size)) return false;
  const uint32_t count = le32(j, 16);
  // Check every patch lies inside the record and the image before any write.
  for (int pass = 0; pass < 2; ++pass) {
    size_t at = kJournalFixed;
    for (uint32_t k = 0; k < count; ++k) {
      if (body - at < 12) return false;
      const uint64_t off = le64(j, at);
      const uint32_t len = le32(j, at + 8);
      at += 12;
      if (body - at < len || off > static_cast<uint64_t>(st.st_size) ||
          len > static_cast<uint64_t>(st.st_size) - off)
        return false;
      if (pass == 1) {
        *torn = false;
        if (!write_all_fd(image_fd, j.subspan(at, len), off)) return false;
      }
      at += len;
    }
  }
  *torn = false;
  return ::fdatasync(image_fd) == 0;
}

// Moves the modification time strictly forward, whatever the clock's grain.
void advance_mtime(int fd, const struct stat& before) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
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

std::string journal_path(const std::string& path) {
  const std::string dir = parent_dir(path);
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "/." + base + ".journal";
}

bool journal_pending(const std::string& path) {
  const int fd = ::open(journal_path(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4] = {};
  const bool pending = ::pread(fd, magic, 4, 0) == 4 && std::memcmp(magic, kJournalMagic, 4) == 0;
  ::close(fd);
  return pending;
}

void seal_journal(const std::string& path) {
  const int jfd = ::open(journal_path(path).c_str(), O_WRONLY | O_CLOEXEC);
  if (jfd < 0) return;
  write_all_fd(jfd, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kJournalDone), 4), 0);
  ::fdatasync(jfd);
  ::close(jfd);
}

bool recover_journal(const std::string& path, std::string* error) {
  const std::string jpath = journal_path(path);
  const int jfd = ::open(jpath.c_str(), O_RDWR | O_CLOEXEC);
  if (jfd < 0) return errno == ENOENT ? true : fail(error, jpath + ": " + std::strerror(errno));
  std::vector<uint8_t> j;
  uint8_t buf[65536];
  for (;;) {
    const ssize_t r = ::read(jfd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    j.insert(j.end(), buf, buf + r);
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    ::fstat(fd, &st);
    bool torn = false;
    const bool applied = apply_journal(fd, j, &torn);
    if (applied) advance_mtime(fd, st);
    ::close(fd);
    if (!applied && !torn) {
      ::close(jfd);
      return fail(error, path + ": cannot finish an interrupted write");
    }
  }
  write_all_fd(jfd, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kJournalDone), 4), 0);
  ::close(jfd);
  return true;
}

bool write_patches_atomic(const std::string& path, std::span<const FilePatch> patches,
                          std::string* error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return fail(error, path + ": " + std::strerror(errno));
  struct stat st {};
  ::fstat(fd, &st);
  std::vector<uint8_t> j(kJournalMagic, kJournalMagic + 4);
  j.resize(8);
  put64(j, static_cast<uint64_t>(st.st_size));
  j.resize(j.size() + 4);
  put32_at(j, 16, static_cast<uint32_t>(patches.size()));
  for (const FilePatch& p : patches) {
    put64(j, p.offset);
    j.resize(j.size() + 4);
    put32_at(j, j.size() - 4, static_cast<uint32_t>(p.bytes.size()));
    j.insert(j.end(), p.bytes.begin(), p.bytes.end());
  }
  put32_at(j, 4, static_cast<uint32_t>(j.size() + 8));
  put64(j, fnv1a(j));
  const std::string jpath = journal_path(path);
  const int jfd = ::open(jpath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (jfd < 0) {
    ::close(fd);
    return fail(error, jpath + ": " + std::strerror(errno));
  }
  const bool journaled = write_all_fd(jfd, j, 0);
  hook("journal-written");
  if (!journaled || ::fdatasync(jfd) != 0) {
    // The image is untouched; a torn record is never applied.
    write_all_fd(jfd, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kJournalDone), 4), 0);
    ::close(jfd);
    ::close(fd);
    return fail(error, jpath + ": cannot write the journal");
  }
  hook("journal-synced");
  for (const FilePatch& p : patches) {
    if (!write_all_fd(fd, p.bytes, p.offset)) {
      // The record stays: the next use of the image finishes the write.
      ::close(jfd);
      ::close(fd);
      return fail(error, path + ": write failed: " + std::strerror(errno));
    }
    hook("patch-written");
  }
  advance_mtime(fd, st);
  if (::fdatasync(fd) != 0) {
    ::close(jfd);
    ::close(fd);
    return fail(error, path + ": flush failed: " + std::strerror(errno));
  }
  ::close(fd);
  hook("patched");
  // Done: a later recovery finds nothing to redo (and redoing would be
  // harmless, should this mark not reach the disk).
  write_all_fd(jfd, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kJournalDone), 4), 0);
  ::close(jfd);
  hook("journal-done");
  return true;
}

bool write_file_atomic(const std::string& path, std::span<const uint8_t> bytes,
                       std::string* error) {
  const std::string dir = parent_dir(path);
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "/." + base + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(error, dir + ": cannot create a temporary file: " + std::strerror(errno));
  auto abandon = [&](const char* what) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(error, path + ": " + what + ": " + reason);
  };
  struct stat st {};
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
  if (::fsync(fd) != 0) return abandon("flush failed");
  hook("synced");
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
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace pc98
