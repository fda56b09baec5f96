/*
 * Answers sector reads from a loaded image or straight from the file, and loads cylinder 0 by
 * itself. read_sectors_from_file locates one track and reads the wanted data; its nullopt means
 * that the whole image has to be loaded and asked instead, so it is no error status.
 * read_image_sectors gives the answer from such a loaded image. Both make the same checks in the
 * same order, and a change to one needs the same change in the other, or the status would depend
 * on the path taken. Nothing is kept between calls.
 */
#include "pc98/disk/disk_image_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pc98 {

uint8_t read_image_sectors(const DiskImage& image, const DiskRequest& rq) {
  // The high nibble holds flags, so 56h, a read with seek and double density, gives operation 6.
  const uint8_t op = rq.command & 0x0F;
  if (op == disk_cmd::kInitialise || op == disk_cmd::kSense) return disk_status::kOk;
  if (op != disk_cmd::kReadData) return disk_status::kAbnormalEnd;
  const bool mfm = (rq.command & disk_cmd::kMfmFlag) != 0;
  // The limit is that of the floppy, not of the image: a D88 file has room for more tracks than
  // the 77 cylinders use.
  if (rq.cylinder >= kImageCylinders) return disk_status::kNoData;
  const ImageTrack* track = image.track(rq.cylinder, rq.head);
  if (track == nullptr) return disk_status::kNoData;
  if (!track->formatted() ||
      std::none_of(track->sectors.begin(), track->sectors.end(), [&](const ImageSector& s) { return s.mfm == mfm; }))
    return disk_status::kMissingAddressMark;
  // The bound keeps the shift small: N 7 gives 16,384 bytes.
  if (rq.length_code > 7) return disk_status::kNoData;
  const size_t size = size_t{128} << rq.length_code;
  size_t done = 0;
  uint8_t r = rq.sector;
  // An empty buffer asks for no sector and answers success, once the track and density checks have
  // passed.
  while (done < rq.buffer.size()) {
    const ImageSector* s = nullptr;
    // All of C, H, R, N and the density must match. If an ID occurs twice on the track, the first
    // one is taken.
    for (const ImageSector& t : track->sectors)
      if (t.c == rq.cylinder && t.h == rq.head && t.r == r && t.n == rq.length_code && t.mfm == mfm) {
        s = &t;
        break;
      }
    if (s == nullptr) return disk_status::kNoData;
    if (s->data.empty()) return disk_status::kDataError;
    // A buffer of 300 bytes with N 1 takes 256 bytes from the first sector and 44 from the next.
    // Data shorter than the part wanted is padded with zeros.
    const size_t part = std::min(size, rq.buffer.size() - done);
    const size_t have = std::min(part, s->data.size());
    std::memcpy(rq.buffer.data() + done, s->data.data(), have);
    std::memset(rq.buffer.data() + done + have, 0, part - have);
    // The bytes are handed over before the error is answered, so the caller has what could be read
    // of the bad sector. A stored size other than 128 << N counts as a data error too.
    if (s->crc_error || s->data.size() != size) return disk_status::kDataError;
    done += part;
    // The read goes on by sector number within this track and does not pass to the other head: on
    // a track of 26, asking for sector 27 answers kNoData.
    ++r;
  }
  return disk_status::kOk;
}

namespace {

constexpr size_t kFmTrackBytes = 26 * 128;
constexpr size_t kMfmTrackBytes = 26 * 256;
constexpr size_t kD88TableStart = 0x20;
constexpr size_t kD88OldHeader = 0x20 + 4 * 160;
constexpr size_t kD88SectorHeader = 16;

uint32_t le32_at(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// One sector of a track as the file holds it: its ID field and where its
// data lies.
struct SectorRef {
  uint8_t c = 0, h = 0, r = 0, n = 0;
  bool mfm = false;
  bool crc_error = false;
  // The size the file states, which may differ from 128 << n.
  uint32_t size = 0;
  uint64_t offset = 0;
};

// A read-only file by descriptor. When the open fails fd_ is negative and size() gives nullopt, so
// callers ask for the size before they read. Copying is barred because two owners would close the
// same descriptor twice.
class ImageFile {
 public:
  explicit ImageFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), owned_(true) {}
  // A descriptor the caller keeps open (and closes).
  static ImageFile borrowing(int fd) { return ImageFile(fd); }
  ~ImageFile() {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  // The size of a regular file, nullopt otherwise.
  std::optional<uint64_t> size() const {
    // The descriptor is asked, not the path, so the size belongs to the file that will be read
    // even if the path is replaced meanwhile.
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
  }
  // pread may return fewer bytes than asked, so the rest is asked for again: 4096 of 6656 leaves
  // 2560 at offset + 4096. The end of the file counts as failure, and the buffer may then be
  // partly filled. pread leaves the file position alone, which matters for a borrowed descriptor.
  bool read_at(uint8_t* into, size_t length, uint64_t offset) const {
    size_t got = 0;
    while (got < length) {
      const ssize_t r = ::pread(fd_, into + got, length - got, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }

 private:
  explicit ImageFile(int fd) : fd_(fd), owned_(false) {}
  int fd_;
  bool owned_;
};

// Where a track lies in the file, or why it cannot be told without the
// whole image.
enum class Locate { kFound, kUnformatted, kNeedWhole };

// Raw: the tracks follow each other; the file ends on a track boundary.
Locate locate_raw(uint64_t file_size, int index, std::vector<SectorRef>* sectors) {
  // Adds up whole tracks until the file size is reached: 3328, 9984, 16,640 and so on. A size of
  // 5000 is stepped over and does not match, nor does one above 77 cylinders, and the whole parse
  // then decides.
  uint64_t whole = 0;
  int count = 0;
  while (count < kImageTracks && whole < file_size) {
    whole += count == 0 ? kFmTrackBytes : kMfmTrackBytes;
    ++count;
  }
  if (whole != file_size) return Locate::kNeedWhole;
  if (index < 0) return Locate::kFound;  // the frame alone was asked for
  // The dump stopped cleanly before this track.
  if (index >= count) return Locate::kUnformatted;
  const bool fm = index == 0;
  const uint32_t size = fm ? 128 : 256;
  // Track 3 starts at 3328 + 2 * 6656 = 16,640, and its sector 5 lies 4 * 256 bytes further, at
  // 17,664.
  const uint64_t base = fm ? 0 : kFmTrackBytes + uint64_t(index - 1) * kMfmTrackBytes;
  sectors->resize(26);
  for (int r = 0; r < 26; ++r)
    (*sectors)[r] = SectorRef{static_cast<uint8_t>(index / 2),
                              static_cast<uint8_t>(index % 2),
                              static_cast<uint8_t>(r + 1),
                              static_cast<uint8_t>(fm ? 0 : 1),
                              !fm,
                              false,
                              size,
                              base + uint64_t(r) * size};
  return Locate::kFound;
}

// D88: the header and its track table, then the sector headers of the one
// track.  Anything the whole parse would refuse is left to it.
Locate locate_d88(const ImageFile& file, uint64_t file_size, int index, std::vector<SectorRef>* sectors) {
  if (file_size < kD88OldHeader) return Locate::kNeedWhole;
  // Zeroed first, since a file with the short header may end before the last four entries, which
  // then read as no track.
  std::array<uint8_t, kD88TableStart + 4 * kD88TrackEntries> head{};
  const size_t head_len = static_cast<size_t>(std::min<uint64_t>(head.size(), file_size));
  if (!file.read_at(head.data(), head_len, 0)) return Locate::kNeedWhole;
  const uint64_t disk_size = le32_at(&head[0x1C]);
  if (disk_size < kD88OldHeader || disk_size > file_size) return Locate::kNeedWhole;
  size_t entries = kD88TrackEntries;
  // The first track that exists shows how long the table is: data at 2A0h leaves room for 160
  // entries, and the bytes after them are sector headers, not offsets.
  for (size_t i = 0; i < 160; ++i) {
    const uint32_t off = le32_at(&head[kD88TableStart + 4 * i]);
    if (off != 0) {
      if (off == kD88OldHeader) entries = 160;
      break;
    }
  }
  const size_t header = kD88TableStart + 4 * entries;
  if (disk_size < header) return Locate::kNeedWhole;
  // The entire table is checked, not just the entry wanted, so that a file with one bad offset
  // takes the whole parse whichever track is read. An offset equal to the disk size stands for no
  // track.
  for (size_t i = 0; i < entries; ++i) {
    const uint32_t off = le32_at(&head[kD88TableStart + 4 * i]);
    if (off != 0 && off != disk_size && (off < header || off > disk_size)) return Locate::kNeedWhole;
  }
  if (index < 0) return Locate::kFound;
  if (static_cast<size_t>(index) >= entries) return Locate::kUnformatted;
  const uint64_t off = le32_at(&head[kD88TableStart + 4 * index]);
  if (off == 0 || off == disk_size) return Locate::kUnformatted;
  uint64_t at = off;
  // One header is sure to be looked at; the sector count in it then replaces the 1.
  size_t count = 1, track_bytes = 0;
  for (size_t k = 0; k < count; ++k) {
    // at does not pass disk_size, by the table check above and the size check below, so this
    // subtraction cannot wrap.
    if (disk_size - at < kD88SectorHeader) return Locate::kNeedWhole;
    uint8_t h[kD88SectorHeader];
    if (!file.read_at(h, sizeof h, at)) return Locate::kNeedWhole;
    if (k == 0) {
      count = static_cast<size_t>(h[4] | (h[5] << 8));
      // A track that claims no sectors leaves the list empty and is answered as unformatted.
      if (count == 0) break;
      if (count > kMaxTrackSectors) return Locate::kNeedWhole;
      sectors->reserve(count);
    }
    const uint32_t size = static_cast<uint32_t>(h[14] | (h[15] << 8));
    at += kD88SectorHeader;
    track_bytes += size;
    // What the whole parse would not read is left to it, with its message.
    if (disk_size - at < size || track_bytes > kMaxTrackBytes) return Locate::kNeedWhole;
    // at is past the 16-byte header and points at the data. For a track at 2B0h the first data
    // lies at 2C0h, and with 256 bytes the next header is at 3C0h. Bit 40h of byte 6 set means
    // single density.
    sectors->push_back(SectorRef{h[0], h[1], h[2], h[3], (h[6] & 0x40) == 0, h[8] == 0xB0, size, at});
    at += size;
  }
  return sectors->empty() ? Locate::kUnformatted : Locate::kFound;
}

}  // namespace

std::optional<uint8_t> read_sectors_from_file(const std::string& path, const DiskRequest& rq,
                                              std::optional<ImageFormat> format_given, int open_fd) {
  // IMD records vary in length, so finding a track means walking those before it; that is left to
  // the whole load.
  if (format_given == ImageFormat::kImd) return std::nullopt;
  const uint8_t op = rq.command & 0x0F;
  const bool frame_only = op == disk_cmd::kInitialise || op == disk_cmd::kSense;
  if (!frame_only && op != disk_cmd::kReadData) return std::nullopt;
  // Both branches build the object directly in file, which is why this works with copying deleted.
  // A borrowed descriptor stays open afterwards.
  const ImageFile file = open_fd >= 0 ? ImageFile::borrowing(open_fd) : ImageFile(path);
  const std::optional<uint64_t> file_size = file.size();
  if (!file_size || *file_size == 0) return std::nullopt;  // missing or empty: unformatted
  ImageFormat format = ImageFormat::kRaw;
  if (format_given) {
    format = *format_given;
  } else {
    std::array<uint8_t, kD88TableStart + 4 * kD88TrackEntries> head{};
    const size_t head_len = static_cast<size_t>(std::min<uint64_t>(head.size(), *file_size));
    if (!file.read_at(head.data(), head_len, 0)) return std::nullopt;
    const auto known = image_format_of(std::span<const uint8_t>(head.data(), head_len), *file_size);
    if (!known || *known == ImageFormat::kImd) return std::nullopt;
    format = *known;
  }
  const bool in_range = rq.cylinder < kImageCylinders && rq.head < kImageHeads;
  // Index -1 asks for the frame alone. It serves a cylinder or head out of range as well, so that
  // a malformed file still goes to the whole load before kNoData is answered.
  const int index = frame_only || !in_range ? -1 : rq.cylinder * 2 + rq.head;
  std::vector<SectorRef> sectors;
  const Locate where = format == ImageFormat::kRaw ? locate_raw(*file_size, index, &sectors)
                                                   : locate_d88(file, *file_size, index, &sectors);
  if (where == Locate::kNeedWhole) return std::nullopt;
  if (frame_only) return disk_status::kOk;
  if (!in_range) return disk_status::kNoData;
  const bool mfm = (rq.command & disk_cmd::kMfmFlag) != 0;
  if (where == Locate::kUnformatted ||
      std::none_of(sectors.begin(), sectors.end(), [&](const SectorRef& s) { return s.mfm == mfm; }))
    return disk_status::kMissingAddressMark;
  if (rq.length_code > 7) return disk_status::kNoData;
  const size_t size = size_t{128} << rq.length_code;

  // Sectors that follow each other in the file and in the buffer are read
  // with one call.
  uint64_t run_file = 0;
  size_t run_buffer = 0, run_length = 0;
  bool read_ok = true;
  auto flush = [&] {
    if (run_length != 0 && !file.read_at(rq.buffer.data() + run_buffer, run_length, run_file)) read_ok = false;
    run_length = 0;
  };
  // The returns from here on must go through this, because the last run is still unread and the
  // buffer lacks its bytes until flush.
  auto finish = [&](uint8_t status) -> std::optional<uint8_t> {
    flush();
    if (!read_ok) return std::nullopt;  // the file changed under us: let the whole load answer
    return status;
  };
  size_t done = 0;
  uint8_t r = rq.sector;
  while (done < rq.buffer.size()) {
    const SectorRef* s = nullptr;
    for (const SectorRef& t : sectors)
      if (t.c == rq.cylinder && t.h == rq.head && t.r == r && t.n == rq.length_code && t.mfm == mfm) {
        s = &t;
        break;
      }
    if (s == nullptr) return finish(disk_status::kNoData);
    if (s->size == 0) return finish(disk_status::kDataError);
    const size_t part = std::min(size, rq.buffer.size() - done);
    const size_t have = std::min<size_t>(part, s->size);
    // The sector has to follow the run both in the file and in the buffer, since one read fills
    // one stretch of each.
    if (run_length != 0 && run_file + run_length == s->offset && run_buffer + run_length == done) {
      run_length += have;
    } else {
      flush();
      run_file = s->offset;
      run_buffer = done;
      run_length = have;
    }
    // The padding lies behind the bytes of the run, so the later read does not overwrite it.
    std::memset(rq.buffer.data() + done + have, 0, part - have);
    // The sector with the error is already in the run, and finish reads it, so the buffer gets its
    // bytes as in read_image_sectors.
    if (s->crc_error || s->size != size) return finish(disk_status::kDataError);
    done += part;
    ++r;
  }
  return finish(disk_status::kOk);
}

namespace {

// Where the sectors of the D88 track at off end, walking its sector
// headers; 0 when they leave the disk or are not all in head.
uint64_t d88_track_end(std::span<const uint8_t> bytes, uint64_t off, uint64_t disk_size) {
  // A track at 2B0h with 26 sectors of 128 bytes ends at 2B0h + 26 * 144 = 1150h. No track can end
  // at 0, which leaves that value free to mean failure.
  uint64_t at = off;
  size_t count = 1;
  for (size_t k = 0; k < count; ++k) {
    if (at + kD88SectorHeader > bytes.size() || at + kD88SectorHeader > disk_size) return 0;
    const uint8_t* h = bytes.data() + at;
    if (k == 0) {
      count = static_cast<size_t>(h[4] | (h[5] << 8));
      if (count == 0 || count > kMaxTrackSectors) return 0;
    }
    at += kD88SectorHeader + static_cast<uint32_t>(h[14] | (h[15] << 8));
    if (at > disk_size) return 0;
  }
  return at;
}

// Where the IMD track records of cylinder 0 end in bytes (the file's
// first bytes): the start of the first record of another cylinder once both
// heads of cylinder 0 have come, or the end of the file when it holds only
// cylinder 0.  0 when bytes end first, a record is malformed (the whole
// parse says what is wrong) or a head of cylinder 0 is not among the first.
size_t imd_cylinder0_end(std::span<const uint8_t> bytes, uint64_t file_size) {
  // The text at the head of an IMD file ends with the byte 1Ah, and the track records start right
  // after it.
  const auto eof = std::find(bytes.begin(), bytes.end(), uint8_t{0x1A});
  if (eof == bytes.end()) return 0;
  size_t at = static_cast<size_t>(eof - bytes.begin()) + 1;
  bool heads[2] = {false, false};
  while (at < file_size) {
    if (bytes.size() - at < 5) return 0;
    const uint8_t cyl = bytes[at + 1], head_flags = bytes[at + 2], nsec = bytes[at + 3], size_code = bytes[at + 4];
    // The first record of another cylinder ends the search, so a later record of cylinder 0 would
    // be missed; that is why both heads must have come by now.
    if (cyl != 0) return heads[0] && heads[1] ? at : 0;
    // The low bit is the head. Bits 80h and 40h say that a cylinder map and a head map follow the
    // sector numbers.
    heads[head_flags & 1] = true;
    if (size_code > 6 && size_code != 0xFF) return 0;
    // One byte per sector for each map, and two more per sector for the size table when the size
    // code is FFh. With 26 sectors, both maps and that table it comes to 78 + 52 = 130 bytes.
    const size_t maps = nsec * (1u + ((head_flags & 0x80) ? 1u : 0u) + ((head_flags & 0x40) ? 1u : 0u)) +
                        (size_code == 0xFF ? 2u * nsec : 0u);
    // The size table comes last, directly before the sector data.
    const size_t sizes_at = at + 5 + maps - (size_code == 0xFF ? 2u * nsec : 0u);
    at += 5 + maps;
    if (at > bytes.size()) return 0;
    for (size_t k = 0; k < nsec; ++k) {
      if (at >= bytes.size()) return 0;
      const uint8_t kind = bytes[at++];
      if (kind > 8) return 0;
      if (kind == 0) continue;
      size_t size = size_t{128} << (size_code == 0xFF ? 0 : size_code);
      if (size_code == 0xFF) size = static_cast<size_t>(bytes[sizes_at + 2 * k] | (bytes[sizes_at + 2 * k + 1] << 8));
      // An even kind stores a single byte that fills the sector, an odd one the full data: a
      // 128-byte sector takes 1 byte or 128 after its kind byte. Kind 0 has no data at all and was
      // passed over above.
      at += kind % 2 == 0 ? 1 : size;
      if (at > bytes.size()) return 0;
    }
  }
  return at == file_size ? at : 0;
}

}  // namespace

// Builds a small but complete file in memory, holding the tracks of cylinder 0, and gives it to
// the normal parser. The image returned lacks the other tracks, so it is for looking at and must
// not be written back over the file. nullopt means that cylinder 0 could not be had this way.
std::optional<DiskImage> read_first_cylinder(const std::string& path, std::optional<ImageFormat> format) {
  // Cylinder 0 lies within the first bytes of a raw dump and, as every
  // tool writes it, of a D88 file.
  constexpr size_t kFirstBytes = 16384;
  const ImageFile file(path);
  const std::optional<uint64_t> file_size = file.size();
  if (!file_size || *file_size == 0) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(kFirstBytes, *file_size)));
  if (!file.read_at(bytes.data(), bytes.size(), 0)) return std::nullopt;
  if (!format) format = image_format_of(bytes, *file_size);
  if (format == ImageFormat::kRaw) {
    // Index -1 checks the size alone and does not touch the sector list, so a null list is allowed
    // here.
    if (locate_raw(*file_size, -1, nullptr) != Locate::kFound) return std::nullopt;
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(*file_size, kFmTrackBytes + kMfmTrackBytes)));
    return parse_raw(bytes, nullptr);
  }
  if (format == ImageFormat::kImd) {
    // The track records follow each other: cylinder 0 is the first ones.
    const size_t end = imd_cylinder0_end(bytes, *file_size);
    if (end == 0) return std::nullopt;
    // Cut at the end of a record, the bytes form a whole IMD file again.
    bytes.resize(end);
    return parse_imd(bytes, nullptr);
  }
  // A format that could not be told also ends here, because an empty optional differs from kD88.
  if (format != ImageFormat::kD88 || bytes.size() < kD88OldHeader) return std::nullopt;
  // The header with the first two tracks alone, the disk ending after them.
  const uint64_t disk_size = le32_at(&bytes[0x1C]);
  if (disk_size < kD88OldHeader || disk_size > *file_size) return std::nullopt;
  size_t entries = kD88TrackEntries;  // 160 in images of older tools
  for (size_t i = 0; i < 160; ++i)
    if (const uint32_t off = le32_at(&bytes[kD88TableStart + 4 * i]); off != 0) {
      if (off == kD88OldHeader) entries = 160;
      break;
    }
  const size_t table_end = kD88TableStart + 4 * entries;
  if (bytes.size() < table_end) return std::nullopt;
  // The two tracks may lie in either order in the file, so the later end of the two is kept.
  uint64_t end = 0;
  for (size_t entry = 0; entry < 2; ++entry) {
    const uint64_t off = le32_at(&bytes[kD88TableStart + 4 * entry]);
    if (off == 0 || off == disk_size) continue;
    if (off < kD88OldHeader) return std::nullopt;
    const uint64_t track_end = d88_track_end(bytes, off, disk_size);
    if (track_end == 0) return std::nullopt;
    end = std::max(end, track_end);
  }
  // Neither head of cylinder 0 has a track, so the header and its table are enough.
  if (end == 0) end = std::min<uint64_t>(disk_size, table_end);
  bytes.resize(static_cast<size_t>(end));
  if (bytes.size() < table_end) return std::nullopt;
  // Entries from the third on, at 28h, point to tracks beyond the cut and would read as bad
  // offsets; zero makes them unformatted.
  for (size_t at = kD88TableStart + 8; at < table_end; at += 4) std::memset(&bytes[at], 0, 4);
  // The size field has to agree with the shortened bytes, or the parser would find a disk longer
  // than its file. An end of 1150h is stored as 50h 11h 00h 00h.
  for (int i = 0; i < 4; ++i) bytes[0x1C + i] = static_cast<uint8_t>(end >> (8 * i));
  auto image = parse_d88(bytes, nullptr);
  if (image) image->d88_more_disks.clear();
  return image;
}

}  // namespace pc98
