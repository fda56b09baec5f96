/*
 * Holds one floppy image in memory and reads labels, file data and text from it. An image comes in
 * through load, load_labels or adopt; read_index then fills index_, on which the methods taking a
 * slot depend. Whole files go by name through reader_, whose disk requests are answered from
 * disk_, while damage checks and salvage read sector by sector. Text passes through the shared
 * bytes_, words_ and decoder_, so one object serves one caller at a time. Methods return false or
 * a sector status on failure, and runs of bad sectors carry the reason.
 */
#include "skdisk/image_volume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pc98/disk/disk_image_read.h"
#include "skdisk/sha256.h"
#include "sktext/sk_convert.h"
#include "sktext/sk_text_decoder.h"

namespace skdisk {

namespace {

constexpr uint8_t kUnit = 0x90;

std::span<const char, 10> name10(const skfloppy::SkName& name) { return std::span<const char, 10>(name); }

}  // namespace

// The reader's callback captures this, and words_ refers to bytes_, so a copied object would still
// work on the old one's members; that is why copying is deleted.
ImageVolume::ImageVolume()
    : reader_([this](const pc98::DiskRequest& rq) { return call(rq); }, [](SkReadMessage, uint8_t) { return false; }) {
  reader_.set_selects_page(false);
}

uint8_t ImageVolume::call(const pc98::DiskRequest& request) { return pc98::read_image_sectors(disk_, request); }

// Probes sectors for their status only: the data lands in a local buffer and is dropped. The
// buffer holds one full MFM track, so count must stay within the track of linear.
uint8_t ImageVolume::read_sectors(int linear, int count) const {
  std::array<uint8_t, skfloppy::kSectorsPerTrack * skfloppy::kMfmSectorBytes> sectors;
  const skfloppy::SectorAddress a = skfloppy::address_from_linear(linear);
  // Cylinder 0 head 0 is recorded in single density with smaller sectors; command, length code and
  // buffer size must all switch together or the read fails.
  const bool fm = a.cylinder == 0 && a.head == 0;
  const size_t size = fm ? skfloppy::kFmSectorBytes : skfloppy::kMfmSectorBytes;
  const uint8_t command = pc98::disk_cmd::kReadData | pc98::disk_cmd::kSeekFlag | (fm ? 0 : pc98::disk_cmd::kMfmFlag);
  return pc98::read_image_sectors(
      disk_, pc98::disk_request(command, 0, a.cylinder, a.head, a.sector, fm ? 0 : 1,
                                std::span<uint8_t>(sectors).first(size * static_cast<size_t>(count))));
}

// The range is both heads of cylinder 0. Only the first bad run is explained, and the result is
// empty when every sector reads.
std::string ImageVolume::index_error() const {
  const auto bad = unreadable(1, 2 * skfloppy::kSectorsPerTrack);
  return bad.empty() ? "" : unreadable_why(bad[0]);
}

std::string ImageVolume::unreadable_why(const BadRun& run) const {
  std::string text = unreadable_text(run);
  for (int n = run.first; n <= run.last; ++n)
    if (pc98_fault(n) == pc98::SectorFault::kBeyondContainer) {
      // The first sector lost with the container explains the whole run, hence the break. The
      // dereference relies on container_fault having an entry for a track whose sector is
      // kBeyondContainer.
      const skfloppy::SectorAddress a = skfloppy::address_from_linear(n);
      text += ": the image file is broken at " +
              pc98::container_fault_text(*pc98::container_fault(disk_, a.cylinder, a.head), disk_.format);
      break;
    }
  return text;
}

pc98::SectorFault ImageVolume::pc98_fault(int linear) const {
  const skfloppy::SectorAddress a = skfloppy::address_from_linear(linear);
  return pc98::sector_fault(disk_, a.cylinder, a.head, a.sector);
}

// Call it only for a sector whose read failed: it has no answer for success and ends in kCrcError
// or kMissing when nothing more precise fits.
SectorFault ImageVolume::fault_of(int linear, uint8_t status) const {
  // What the container says of the sector, then what its read says.
  switch (pc98_fault(linear)) {
    case pc98::SectorFault::kBeyondContainer: return SectorFault::kBeyondContainer;
    case pc98::SectorFault::kCrcError: return SectorFault::kCrcError;
    case pc98::SectorFault::kDeletedMark: return SectorFault::kDeletedMark;
    default: break;
  }
  const skfloppy::SectorAddress a = skfloppy::address_from_linear(linear);
  const pc98::ImageTrack* track = disk_.track(a.cylinder, a.head);
  if (track == nullptr || !track->formatted()) {
    // No track from here on: the container ends before it.
    bool later = false;
    // Tracks are numbered cylinder * 2 + head, so for cylinder 3 head 1 (track 7) the search
    // begins at track 8. A formatted track further on means this one is a hole in the image; none
    // means the data stopped before it.
    for (int t = a.cylinder * 2 + a.head + 1; t < pc98::kImageTracks && !later; ++t) {
      const pc98::ImageTrack* other = disk_.track(t / 2, t % 2);
      later = other != nullptr && other->formatted();
    }
    return later ? SectorFault::kMissing : SectorFault::kBeyondContainer;
  }
  // Any status but a data error says the sector was not found on a formatted track.
  if (status != pc98::disk_status::kDataError) return SectorFault::kMissing;
  // A data error on a sector that has data and a good CRC can only come from its deleted mark; a
  // sector with a bad CRC as well counts as a CRC error.
  for (const pc98::ImageSector& s : track->sectors)
    if (s.r == a.sector && s.deleted && !s.crc_error && !s.data.empty()) return SectorFault::kDeletedMark;
  return SectorFault::kCrcError;
}

// Works from the labels in index_, so read_index must have succeeded.
std::vector<DeletedRun> ImageVolume::deleted_runs() const {
  std::vector<DeletedRun> runs;
  find_deleted_runs(
      skfloppy::ConstIndexImage(index_),
      [&](int linear, std::span<uint8_t, 256> out) {
        return read_sector(linear, out) == 0 ? SectorRead::kOk : SectorRead::kUnreadable;
      },
      &runs);
  return runs;
}

// Asks for double density and 256-byte sectors throughout, so it fits data sectors but not
// cylinder 0 head 0, which read_sectors handles.
uint8_t ImageVolume::read_sector(int linear, std::span<uint8_t, skfloppy::kMfmSectorBytes> out) const {
  const skfloppy::SectorAddress a = skfloppy::address_from_linear(linear);
  pc98::DiskRequest rq;
  rq.command = pc98::disk_cmd::kReadData | pc98::disk_cmd::kSeekFlag | pc98::disk_cmd::kMfmFlag;
  rq.cylinder = static_cast<uint8_t>(a.cylinder);
  rq.head = static_cast<uint8_t>(a.head);
  rq.sector = static_cast<uint8_t>(a.sector);
  rq.length_code = 1;
  rq.buffer = out;
  const uint8_t s = pc98::read_image_sectors(disk_, rq);
  // Statuses 10h to 1Fh come with usable data and are folded into 0, so callers need only compare
  // with 0; E0h, for one, is passed on.
  return s >= 0x10 && s <= 0x1F ? 0 : s;  // as the reader takes it
}

// The label's end of data is exclusive: begin 100 and end 126 give 100 to 125. The end of the
// extent plays no part.
bool ImageVolume::data_range(int slot, int* first, int* last) {
  const skfloppy::LabelSlot label(index_, slot);
  const auto begin = label.extent_begin(), end = label.end_of_data();
  if (!begin || !end || *end <= *begin) return false;
  *first = *begin;
  *last = std::min(*end - 1, skfloppy::kLinearMax);
  // Fails when begin lies past the last sector of the disk, since the clamped last is then below
  // it.
  return *first <= *last;
}

// A label that names no data sector gives an empty result, the same as an undamaged file;
// salvage_text tells the two apart.
FileDamage ImageVolume::file_damage(int slot) {
  FileDamage damage;
  int first = 0, last = 0;
  if (!data_range(slot, &first, &last)) return damage;
  std::array<uint8_t, skfloppy::kMfmSectorBytes> sector;
  for (int n = first; n <= last; ++n) {
    const uint8_t s = read_sector(n, sector);
    if (s == 0) continue;
    const SectorFault fault = fault_of(n, s);
    ++damage.sectors;
    auto& runs = damage.runs;
    // A run grows only while sectors adjoin and both status and fault agree: 100 and 101 missing,
    // then 102 with a CRC error, make two runs.
    if (!runs.empty() && runs.back().last == n - 1 && runs.back().status == s && runs.back().fault == fault)
      runs.back().last = n;
    else
      runs.push_back({n, n, s, fault});
  }
  return damage;
}

void ImageVolume::decode_into(const CodeTable& table, std::vector<uint8_t> bytes, std::string* out) {
  // Tables are compared by address, so a table must stay alive and unchanged while its decoder is
  // kept.
  if (!decoder_ || decoder_table_ != &table) {
    decoder_ = std::make_unique<SkTextDecoder>(words_, table);
    decoder_table_ = &table;
  }
  // The decoder reads through words_, which is bound to bytes_, so the data has to be moved there.
  // This also changes what last_file_bytes returns.
  bytes_.data = std::move(bytes);
  bytes_.pos = 0;
  // The decoder is reused, so without a reset the state left by the previous text would carry into
  // this one.
  decoder_->reset();
  sk2pc_convert_loop(*decoder_, kInteractiveLimit,
                     [out](const uint8_t* b, size_t n) { out->append(reinterpret_cast<const char*>(b), n); });
}

bool ImageVolume::salvage_text(const CodeTable& table, int slot, std::string* out, FileDamage* damage,
                               std::string* error) {
  out->clear();
  *damage = FileDamage{};
  int first = 0, last = 0;
  if (!data_range(slot, &first, &last)) {
    *error = "the label names no data sector";
    return false;
  }
  // Each run of readable sectors is a text of its own to the decoder: what
  // a lost sector held (an open class, a gaiji reference) cannot be known.
  std::vector<uint8_t> run;
  std::array<uint8_t, skfloppy::kMfmSectorBytes> sector;
  size_t words = 0;
  // With 100 and 101 readable, 102 lost and 103 readable, the output is the text of 512 bytes, one
  // geta mark, then the text of 256 bytes; the word count is 256 + 128 = 384.
  for (int n = first; n <= last; ++n) {
    const uint8_t s = read_sector(n, sector);
    if (s == 0) {
      run.insert(run.end(), sector.begin(), sector.end());
      continue;
    }
    // Counted before the move below empties run; a word is two bytes.
    words += run.size() / 2;
    if (!run.empty()) decode_into(table, std::move(run), out);
    // A moved-from vector has no specified content, so it is cleared before the next run is
    // gathered.
    run.clear();
    // Written after the text before it, once per lost sector, so three bad sectors in a row show
    // as three marks.
    out->append(kGetaMark);
    const SectorFault fault = fault_of(n, s);
    ++damage->sectors;
    auto& runs = damage->runs;
    if (!runs.empty() && runs.back().last == n - 1 && runs.back().status == s && runs.back().fault == fault)
      runs.back().last = n;
    else
      runs.push_back({n, n, s, fault});
  }
  // The last run has no bad sector after it to flush it.
  words += run.size() / 2;
  if (!run.empty()) decode_into(table, std::move(run), out);
  salvaged_words_ = words;
  return true;
}

std::vector<BadRun> ImageVolume::unreadable(int first, int last) const {
  std::vector<BadRun> runs;
  last = std::min(last, skfloppy::kLinearMax);
  // Bounds outside the disk are clamped, and an empty range gives no runs.
  for (int n = std::max(first, 1); n <= last; ++n) {
    // The rest of the track in one read, which nearly always succeeds;
    // sector by sector only when it does not.
    const int on_track = skfloppy::kSectorsPerTrack - skfloppy::address_from_linear(n).sector + 1;
    // Stops at the end of the track or of the range, whichever is nearer: from sector 20 of 26 at
    // most 7 sectors remain.
    const int run = std::min(on_track, last - n + 1);
    if (run > 1 && read_sectors(n, run) == 0) {
      // One less than run, because the loop adds the last one.
      n += run - 1;
      continue;
    }
    // Only this sector is settled here; the next pass tries the rest of the track again. With
    // sector 5 bad, 1 to 5 are read singly and 6 to 26 in one go.
    const uint8_t s = read_sectors(n, 1);
    if (s == 0 || (s >= 0x10 && s <= 0x1F)) continue;  // as the reader takes it
    const SectorFault fault = fault_of(n, s);
    if (!runs.empty() && runs.back().last == n - 1 && runs.back().status == s && runs.back().fault == fault)
      runs.back().last = n;
    else
      runs.push_back({n, n, s, fault});
  }
  return runs;
}

bool ImageVolume::load(const std::string& path, std::string* error, std::optional<pc98::ImageFormat> format,
                       std::string* sha256, bool finish_landing) {
  // Messages name no path: the caller puts the image's name in front.
  auto failed = [&] {
    // The prefix is cut only where the message starts with it, so other messages pass unchanged.
    const std::string prefix = path + ": ";
    if (error->rfind(prefix, 0) == 0) error->erase(0, prefix.size());
    return false;
  };
  // What an interrupted landing left is finished (or dropped, when it does
  // not fit the image) so that nothing stays beside it; an image that may
  // not be written gets it applied as it is read.
  if (finish_landing && pc98::landing_pending(path)) {
    // Lives in this block only, so it is gone before the lock for reading is taken. A failure to
    // lock or recover is ignored, as loading can go on without it.
    pc98::ImageLock exclusive;
    std::string ignored;
    if (exclusive.acquire(path, &ignored)) pc98::recover_image(path, &ignored);
  }
  pc98::ImageLock lock;
  if (!lock.acquire(path, error, true)) return failed();
  auto loaded = pc98::load_image_file(path, error, format);
  if (!loaded) return failed();
  if (loaded->missing) {
    *error = "no such file";
    return false;
  }
  // Reached only when everything succeeded: after a failed load the previous image and its index
  // are still in place.
  disk_ = std::move(loaded->image);
  // index_ still holds the previous image's cylinder 0; the flag keeps read_file from opening
  // files by it.
  index_read_ = false;
  file_size_ = loaded->bytes.size();
  if (sha256)
    *sha256 = sha256_hex(std::string_view(reinterpret_cast<const char*>(loaded->bytes.data()), loaded->bytes.size()));
  return true;
}

// A successful short read leaves only cylinder 0 in disk_ and a file_size of 0, so file data must
// not be read afterwards. A pending journal, a failed lock or an unsuitable container leads to the
// full load, whose result and message then count.
bool ImageVolume::load_labels(const std::string& path, std::string* error, std::optional<pc98::ImageFormat> format) {
  if (!pc98::landing_pending(path)) {
    pc98::ImageLock lock;
    if (lock.acquire(path, error, true))
      if (auto cylinder0 = pc98::read_first_cylinder(path, format)) {
        adopt(std::move(*cylinder0));
        return true;
      }
  }
  return load(path, error, format);
}

void ImageVolume::adopt(pc98::DiskImage image) {
  disk_ = std::move(image);
  file_size_ = 0;
  index_read_ = false;
}

// The flag is raised only after the copy. On failure index_ keeps its old bytes, so index() must
// not be used.
bool ImageVolume::read_index() {
  index_read_ = false;
  if (reader_.checkDrive(kUnit) != 0) return false;
  std::memcpy(index_.data(), reader_.index_image().data(), index_.size());
  index_read_ = true;
  return true;
}

bool ImageVolume::read_file(const skfloppy::SkName& name, int slot, std::vector<uint8_t>* out, std::string* error) {
  reader_.set_decoder(nullptr);
  // The image in memory cannot change between files: cylinder 0 is read
  // once, not at every open as on a drive.
  const int opened = index_read_ ? reader_.open_in_index_read(kUnit, name10(name)) : reader_.open(kUnit, name10(name));
  if (opened != 0) {
    *error = "file not found";
    return false;
  }
  // The reader opens the first file of that name, so a duplicate in a later slot would silently
  // get the earlier one's data. A negative slot accepts whichever is found.
  if (slot >= 0 && reader_.slot() != slot) {
    reader_.close();
    *error = "slot " + std::to_string(slot) + " cannot be read: slot " + std::to_string(reader_.slot()) +
             " holds the same name";
    return false;
  }
  out->clear();
  std::array<uint8_t, 256> chunk;
  for (;;) {
    const size_t n = reader_.read(chunk.data(), chunk.size());
    // Zero means the end of the file, a failed read or a label without data alike; the flags
    // fetched below tell them apart. After a failure out may hold the part already read.
    if (n == 0) break;
    out->insert(out->end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
  }
  const bool failed = reader_.read_failed(), empty = reader_.has_no_data();
  const int failed_at = reader_.failed_sector();
  reader_.close();
  if (failed) {
    *error =
        unreadable_why({failed_at, failed_at, reader_.failed_status(), fault_of(failed_at, reader_.failed_status())});
    return false;
  }
  if (empty) {
    *error = "the label names no data sector";
    return false;
  }
  return true;
}

size_t ImageVolume::FileBytes::read(uint8_t* out, size_t n) {
  // pos never exceeds the size, which keeps the unsigned subtraction from wrapping.
  const size_t k = std::min(n, data.size() - pos);
  if (k == 0) return 0;  // data.data() may be null
  std::memcpy(out, data.data() + pos, k);
  pos += k;
  return k;
}

// Unlike salvage_text, one unreadable sector fails the whole file, and out then keeps its earlier
// content.
bool ImageVolume::read_text(const CodeTable& table, const skfloppy::SkName& name, std::string* out, std::string* error,
                            int slot) {
  if (!decoder_ || decoder_table_ != &table) {
    decoder_ = std::make_unique<SkTextDecoder>(words_, table);
    decoder_table_ = &table;
  }
  // The file's bytes as the reader hands them out, then decoded as the
  // converter decodes them.
  if (!read_file(name, slot, &bytes_.data, error)) return false;
  // The previous text left pos at its end; unless it is rewound the decoder would see no bytes.
  bytes_.pos = 0;
  decoder_->reset();
  out->clear();
  out->reserve(bytes_.data.size() * 2);
  sk2pc_convert_loop(*decoder_, kInteractiveLimit,
                     [out](const uint8_t* bytes, size_t n) { out->append(reinterpret_cast<const char*>(bytes), n); });
  return true;
}

bool ImageVolume::read_data(const skfloppy::SkName& name, std::vector<uint8_t>* out, std::string* error) {
  return read_file(name, -1, out, error);
}

// Slots come in ascending order, including those whose addresses are invalid.
std::vector<int> file_slots(skfloppy::IndexImage image) {
  std::vector<int> slots;
  for (int s = 0; s < skfloppy::kSlotCount; ++s) {
    const skfloppy::LabelSlot slot(image, s);
    if (slot.state() == skfloppy::SlotState::kFile) slots.push_back(s);
  }
  return slots;
}

const char* fault_name(SectorFault fault) {
  switch (fault) {
    case SectorFault::kMissing: return "missing";
    case SectorFault::kCrcError: return "crc-error";
    case SectorFault::kDeletedMark: return "deleted-data";
    case SectorFault::kBeyondContainer: return "beyond-container";
  }
  return "?";
}

std::string unreadable_text(const BadRun& run) {
  const int first = run.first, last = run.last;
  const uint8_t status = run.status;
  namespace st = pc98::disk_status;
  const char* why = status == st::kMissingAddressMark
                        ? "no address mark: the track is unformatted or of another density"
                    : status == st::kNoData    ? "no such sector on the track"
                    : status == st::kDataError ? "data error (CRC or size)"
                                               : "read error";
  // The addresses are printed with %.5s because the arrays hold five characters and need not be
  // terminated.
  const auto a = skfloppy::cchss_from_linear(first), b = skfloppy::cchss_from_linear(last);
  char buf[192];
  if (first == last)
    std::snprintf(buf, sizeof buf, "sector %.5s cannot be read (status %02Xh: %s; %s)", a.data(), status, why,
                  fault_name(run.fault));
  else
    std::snprintf(buf, sizeof buf, "sectors %.5s-%.5s cannot be read (status %02Xh: %s; %s)", a.data(), b.data(),
                  status, why, fault_name(run.fault));
  return buf;
}

const char* format_name(pc98::ImageFormat format) {
  switch (format) {
    case pc98::ImageFormat::kRaw: return "raw";
    case pc98::ImageFormat::kD88: return "D88";
    case pc98::ImageFormat::kImd: return "IMD";
  }
  return "?";
}

}  // namespace skdisk
