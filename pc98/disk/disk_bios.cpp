#include "pc98/disk/disk_bios.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "pc98/core/drive_map.h"
#include "pc98/disk/disk_image.h"
#include "pc98/disk/disk_image_read.h"
#include "pc98/disk/image_store.h"

namespace pc98 {

namespace {

struct FileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  mode_t mode = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identify(const std::string& path) {
  struct stat st {};
  FileIdentity id;
  if (::stat(path.c_str(), &st) != 0) return id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.mode = st.st_mode;
  return id;
}

// One image file as last read, valid while the file is unchanged.
struct CachedImage {
  std::string path;
  FileIdentity identity;
  std::optional<LoadedImage> loaded;  // nullopt: malformed (error holds why)
  std::string error;
};

struct DiskBios {
  std::vector<CachedImage> images;
  std::vector<std::pair<uint8_t, ImageFormat>> formats;        // units whose container was named
  std::deque<std::pair<std::string, std::string>> real_paths;  // as given, resolved
  std::string last_error;
  int last_host_error = 0;  // errno behind last_error, 0 when none
  std::string last_notice;
  // The image of the DiskHold in progress ("" when none): while it is
  // held no other program can leave anything to recover.
  std::string held_path;
  // The image of the DiskBatch in progress ("" when none) and whether it
  // holds writes not yet in the file.
  std::string batch_path;
  bool batch_dirty = false;
  // The image of the DiskReadHold in progress ("" when none) and its load.
  std::string read_held_path;
  LoadedImage* read_held = nullptr;
  // The image of the DiskReadLock in progress ("" when none) and its lock.
  std::string read_locked_path;
  const ImageLock* read_lock = nullptr;

  // The file a symbolic link names, so that a replaced image stays where
  // the link points and the link itself survives.
  const std::string& resolved(const std::string& given) {
    for (const auto& [from, to] : real_paths)
      if (from == given) return to;
    real_paths.emplace_back(given, real_image_path(given));
    return real_paths.back().second;
  }

  // The image as loaded before, when the file has not changed since.
  CachedImage* held_unchanged(const std::string& path) {
    for (CachedImage& c : images)
      if (c.path == path) return c.loaded && identify(path) == c.identity ? &c : nullptr;
    return nullptr;
  }

  std::optional<ImageFormat> format_of(uint8_t da_ua) const {
    for (const auto& [unit, format] : formats)
      if (unit == da_ua) return format;
    return std::nullopt;
  }

  CachedImage& image_for(const std::string& path, std::optional<ImageFormat> format) {
    auto it = std::find_if(images.begin(), images.end(), [&](const CachedImage& c) { return c.path == path; });
    if (it == images.end()) {
      images.push_back(CachedImage{path, {}, std::nullopt, {}});
      it = images.end() - 1;
      it->identity.exists = true;  // force the first load
      it->identity.ino = static_cast<ino_t>(-1);
    }
    const FileIdentity now = identify(path);
    if (!(now == it->identity) || (!it->loaded && it->error.empty())) {
      it->identity = now;
      it->error.clear();
      it->loaded = load_image_file(path, &it->error, format);
    }
    return *it;
  }
};

DiskBios& bios() {
  // Never destroyed: freeing a loaded image's thousands of sectors at exit
  // is work for nothing (the process's memory goes with it).
  static DiskBios& b = *new DiskBios;
  return b;
}

size_t sector_bytes(uint8_t n) { return n > 7 ? 0 : size_t{128} << n; }

bool track_has_density(const ImageTrack& t, bool mfm) {
  return std::any_of(t.sectors.begin(), t.sectors.end(), [&](const ImageSector& s) { return s.mfm == mfm; });
}

ImageSector* find_sector(ImageTrack& t, const DiskRequest& rq, uint8_t r, bool mfm) {
  for (ImageSector& s : t.sectors)
    if (s.c == rq.cylinder && s.h == rq.head && s.r == r && s.n == rq.length_code && s.mfm == mfm) return &s;
  return nullptr;
}

// Reads or writes the sectors of one call on a track in memory.  Writes go
// to the caller's copy of the track, which is dropped when a sector fails.
uint8_t transfer(ImageTrack* track, const DiskRequest& rq, uint8_t op) {
  const bool mfm = (rq.command & disk_cmd::kMfmFlag) != 0;
  if (rq.cylinder >= kImageCylinders || track == nullptr) return disk_status::kNoData;
  if (!track->formatted() || !track_has_density(*track, mfm)) return disk_status::kMissingAddressMark;
  const size_t size = sector_bytes(rq.length_code);
  if (size == 0) return disk_status::kNoData;
  size_t done = 0;
  uint8_t r = rq.sector;
  uint8_t status = disk_status::kOk;
  while (done < rq.buffer.size()) {
    ImageSector* s = find_sector(*track, rq, r, mfm);
    if (s == nullptr) return disk_status::kNoData;
    const size_t part = std::min(size, rq.buffer.size() - done);
    if (op == disk_cmd::kReadData) {
      if (s->data.empty()) return disk_status::kDataError;  // no readable data field
      const size_t have = std::min(part, s->data.size());
      std::memcpy(rq.buffer.data() + done, s->data.data(), have);
      std::memset(rq.buffer.data() + done + have, 0, part - have);
      if (s->crc_error || s->data.size() != size) status = disk_status::kDataError;
    } else {
      if (s->data.size() != size) s->data.assign(size, 0);
      std::memcpy(s->data.data(), rq.buffer.data() + done, part);
      s->deleted = op == disk_cmd::kWriteDeletedData;
      s->crc_error = false;
    }
    if (status != disk_status::kOk) return status;
    done += part;
    ++r;
  }
  return status;
}

// A read from an image in memory.  A sector lost with a part of the file
// that cannot be read answers as on a drive that finds no such sector, and
// last_error says where the file is broken.
uint8_t read_loaded(DiskBios& b, DiskImage& image, const DiskRequest& rq) {
  const uint8_t status = transfer(image.track(rq.cylinder, rq.head), rq, disk_cmd::kReadData);
  if (status == disk_status::kOk || image.faults.empty() || rq.length_code > 7) return status;
  const size_t count = std::max<size_t>(1, rq.buffer.size() / sector_bytes(rq.length_code));
  for (size_t k = 0; k < count; ++k)
    if (sector_fault(image, rq.cylinder, rq.head, rq.sector + static_cast<int>(k)) == SectorFault::kBeyondContainer) {
      b.last_error = container_fault_text(*container_fault(image, rq.cylinder, rq.head), image.format);
      break;
    }
  return status;
}

uint8_t format_track(const DiskImage& image, ImageTrack* track, const DiskRequest& rq) {
  const bool mfm = (rq.command & disk_cmd::kMfmFlag) != 0;
  if (rq.cylinder >= kImageCylinders || track == nullptr) return disk_status::kNoData;
  if (rq.buffer.empty() || rq.buffer.size() % 4 != 0 || rq.buffer.size() / 4 > 255) return disk_status::kAbnormalEnd;
  ImageTrack fresh;
  for (size_t i = 0; i + 3 < rq.buffer.size(); i += 4) {
    ImageSector s;
    s.c = rq.buffer[i];
    s.h = rq.buffer[i + 1];
    s.r = rq.buffer[i + 2];
    s.n = rq.buffer[i + 3];
    s.mfm = mfm;
    const size_t size = sector_bytes(s.n);
    if (size == 0) return disk_status::kAbnormalEnd;
    s.data.assign(size, rq.sector);  // the fill byte
    fresh.sectors.push_back(std::move(s));
  }
  if (image.format == ImageFormat::kRaw && !raw_can_hold(image, rq.cylinder, rq.head, fresh))
    return disk_status::kAbnormalEnd;  // a sector dump keeps only the SK layout
  *track = std::move(fresh);
  return disk_status::kOk;
}

// Lands the image as it is in memory over its file, all or none: in place
// where only sector data and marks moved, else written anew; an image not
// made yet is created whole.  False with last_error set when nothing
// landed; a change recorded but not yet in the file sets last_notice.
bool land_cached(DiskBios& b, CachedImage& c, const std::string& path) {
  LoadedImage& loaded = *c.loaded;
  std::optional<std::vector<uint8_t>> next;
  bool placed = false;
  if (!loaded.missing) {
    next = bytes_in_place(loaded.image, loaded.bytes);
    placed = next.has_value();
  }
  if (!next && !loaded.image.faults.empty() && loaded.image.format != ImageFormat::kRaw) {
    // Written anew, the file would lose the part that cannot be read now
    // and might be read by another tool.
    b.last_error = "the image is damaged (" + container_fault_text(loaded.image.faults.front(), loaded.image.format) +
                   "): it is written only where its sectors lie, and this change needs it written anew";
    return false;
  }
  if (!next) next = serialise_image(loaded.image, &b.last_error);
  if (!next) return false;
  if (loaded.missing) {
    if (!write_file_atomic(path, *next, &b.last_error)) {
      b.last_host_error = errno;
      return false;
    }
  } else {
    std::string message;
    switch (land_image(path, loaded.bytes, *next, &message)) {
      case Landing::kLanded: break;
      case Landing::kDeferred: b.last_notice = message; break;
      case Landing::kFailed:
        b.last_host_error = errno;
        b.last_error = message;
        return false;
    }
  }
  loaded.bytes = std::move(*next);
  if (!placed) assign_file_offsets(loaded.image);
  loaded.missing = false;
  c.identity = identify(path);
  return true;
}

}  // namespace

const std::string& disk_last_error() { return bios().last_error; }
int disk_last_host_error() { return bios().last_error.empty() ? 0 : bios().last_host_error; }
const std::string& disk_last_notice() { return bios().last_notice; }
void disk_forget_images() {
  bios().images.clear();
  bios().real_paths.clear();
  bios().formats.clear();
}

bool disk_edit_container(uint8_t da_ua, const std::function<void(DiskImage&)>& edit) {
  const DriveMapEntry* drive = drive_map().find_unit(da_ua);
  if (drive == nullptr || drive->kind != DriveMapEntry::Kind::kFloppy || drive->host_path.empty()) return false;
  DiskBios& b = bios();
  CachedImage& c = b.image_for(b.resolved(drive->host_path), b.format_of(da_ua));
  if (!c.loaded) return false;
  edit(c.loaded->image);
  return true;
}

void disk_set_image_format(uint8_t da_ua, ImageFormat format) {
  bios().images.clear();
  bios().formats.emplace_back(da_ua, format);
}

struct DiskHold::State {
  ImageHold hold;
  bool outer = false;
};

DiskHold::DiskHold(uint8_t da_ua) {
  const DriveMapEntry* drive = drive_map().find_unit(da_ua);
  if (drive == nullptr || drive->kind != DriveMapEntry::Kind::kFloppy || drive->host_path.empty()) return;
  state_ = std::make_unique<State>();
  DiskBios& b = bios();
  const std::string& path = b.resolved(drive->host_path);
  std::string error;
  held_ = state_->hold.acquire(path, &error);
  if (held_ && b.held_path.empty()) {
    b.held_path = path;
    state_->outer = true;
  }
}

DiskHold::~DiskHold() {
  if (state_ && state_->outer) bios().held_path.clear();
}

struct DiskReadHold::State {
  ImageLock lock;
  std::optional<LoadedImage> image;  // its own: the cache may move meanwhile
};

DiskReadHold::DiskReadHold(uint8_t da_ua) {
  const DriveMapEntry* drive = drive_map().find_unit(da_ua);
  if (drive == nullptr || drive->kind != DriveMapEntry::Kind::kFloppy || drive->host_path.empty()) return;
  DiskBios& b = bios();
  if (!b.held_path.empty() || !b.read_held_path.empty()) return;
  const std::string& path = b.resolved(drive->host_path);
  state_ = std::make_unique<State>();
  std::string error;
  // What a killed writer left is for the reads one by one to finish.
  if (!state_->lock.acquire_real(path, &error, true) || landing_pending_at_real(path)) {
    state_.reset();
    return;
  }
  state_->image = load_image_file(path, &error, b.format_of(da_ua));
  if (!state_->image) {
    state_.reset();
    return;
  }
  b.read_held_path = path;
  b.read_held = &*state_->image;
  held_ = true;
}

struct DiskReadLock::State {
  ImageLock lock;
};

DiskReadLock::DiskReadLock(uint8_t da_ua) {
  const DriveMapEntry* drive = drive_map().find_unit(da_ua);
  if (drive == nullptr || drive->kind != DriveMapEntry::Kind::kFloppy || drive->host_path.empty()) return;
  DiskBios& b = bios();
  if (!b.held_path.empty() || !b.read_held_path.empty() || !b.read_locked_path.empty()) return;
  const std::string& path = b.resolved(drive->host_path);
  state_ = std::make_unique<State>();
  std::string error;
  // What a killed writer left is for the reads one by one to finish; a
  // file not there (or a lock of its directory alone) is theirs too.
  if (!state_->lock.acquire_real(path, &error, true) || state_->lock.file_fd() < 0 || landing_pending_at_real(path)) {
    state_.reset();
    return;
  }
  b.read_locked_path = path;
  b.read_lock = &state_->lock;
  held_ = true;
}

DiskReadLock::~DiskReadLock() {
  if (!held_) return;
  bios().read_locked_path.clear();
  bios().read_lock = nullptr;
}

DiskReadHold::~DiskReadHold() {
  if (!held_) return;
  bios().read_held_path.clear();
  bios().read_held = nullptr;
}

DiskBatch::DiskBatch(uint8_t da_ua) : hold_(da_ua) {
  DiskBios& b = bios();
  const DriveMapEntry* drive = drive_map().find_unit(da_ua);
  if (!hold_.held() || drive == nullptr) return;
  path_ = b.resolved(drive->host_path);
  if (b.batch_path == path_) {
    joined_ = true;  // the writes belong to the batch around this one
    return;
  }
  if (!b.batch_path.empty()) return;
  b.batch_path = path_;
  b.batch_dirty = false;
  active_ = true;
}

DiskBatch::~DiskBatch() {
  if (!active_) return;
  DiskBios& b = bios();
  // Writes never committed: the image is read again from its file.
  if (b.batch_dirty)
    b.images.erase(
        std::remove_if(b.images.begin(), b.images.end(), [&](const CachedImage& c) { return c.path == path_; }),
        b.images.end());
  b.batch_path.clear();
  b.batch_dirty = false;
}

bool DiskBatch::commit() {
  if (!active_) return true;
  DiskBios& b = bios();
  if (!b.batch_dirty) return true;
  CachedImage* c = nullptr;
  for (CachedImage& i : b.images)
    if (i.path == path_) c = &i;
  if (c == nullptr || !c->loaded) {
    b.last_error = path_ + ": the image is no longer held";
    return false;
  }
  b.last_error.clear();
  b.last_host_error = 0;
  b.last_notice.clear();
  if (!land_cached(b, *c, path_)) return false;
  b.batch_dirty = false;
  return true;
}

bool disk_unformatted(uint8_t da_ua) {
  const DriveMapEntry* drive = drive_map().find_unit(da_ua);
  if (drive == nullptr || drive->kind != DriveMapEntry::Kind::kFloppy || drive->host_path.empty()) return false;
  const std::string& path = bios().resolved(drive->host_path);
  std::error_code ec;
  return !std::filesystem::exists(path, ec) && !ec && !landing_pending_at_real(path);
}

DiskRequest disk_request(uint8_t command, uint8_t da_ua, int cylinder, int head, int sector, int length_code,
                         std::span<uint8_t> buffer) {
  DiskRequest rq;
  rq.command = command;
  rq.da_ua = da_ua;
  rq.cylinder = static_cast<uint8_t>(cylinder);
  rq.head = static_cast<uint8_t>(head);
  rq.sector = static_cast<uint8_t>(sector);
  rq.length_code = static_cast<uint8_t>(length_code);
  rq.buffer = buffer;
  return rq;
}

uint8_t disk_bios(const DiskRequest& rq) {
  DiskBios& b = bios();
  b.last_error.clear();
  b.last_host_error = 0;
  const DriveMapEntry* drive = drive_map().find_unit(rq.da_ua);
  if (drive == nullptr || drive->kind != DriveMapEntry::Kind::kFloppy) return disk_status::kEquipmentCheck;
  if (drive->host_path.empty()) return disk_status::kNotReady;
  const uint8_t op = rq.command & 0x0F;
  const std::string& path = b.resolved(drive->host_path);

  if (b.read_held != nullptr && b.read_held_path == path) {
    // The lock is held and the image loaded for the reads of a hold; a
    // write would wait on the hold's own lock.
    if (op == disk_cmd::kInitialise || op == disk_cmd::kSense) return disk_status::kOk;
    if (op != disk_cmd::kReadData) return disk_status::kNotReady;
    return transfer(b.read_held->image.track(rq.cylinder, rq.head), rq, op);
  }
  const bool in_hold = !b.held_path.empty() && b.held_path == path;
  const bool read_locked = b.read_lock != nullptr && b.read_locked_path == path;
  if (read_locked && op != disk_cmd::kInitialise && op != disk_cmd::kSense && op != disk_cmd::kReadData)
    return disk_status::kNotReady;  // a write would wait on the read lock's own lock
  if (op == disk_cmd::kInitialise || op == disk_cmd::kSense || op == disk_cmd::kReadData) {
    // Readers share the lock, so that no write is seen half done; what a
    // killed writer left is finished first, or applied as the image is
    // read when it cannot be (a read-only image).  Under a read lock that
    // was all looked at when it was taken.
    ImageLock lock;
    bool overlay = false;
    if (!read_locked && !in_hold && landing_pending_at_real(path)) {
      if (!lock.acquire_real(path, &b.last_error)) return disk_status::kNotReady;
      std::string why;
      overlay = !recover_image(path, &why);
    } else if (!read_locked && !lock.acquire_real(path, &b.last_error, true)) {
      return disk_status::kNotReady;
    }
    // An image already held and unchanged answers from memory; else raw
    // and D88 files answer from the asked track alone, and the whole image
    // is loaded only for IMD or a file that needs its message.
    if (CachedImage* held = b.held_unchanged(path)) {
      if (op != disk_cmd::kReadData) return disk_status::kOk;
      return read_loaded(b, held->loaded->image, rq);
    }
    if (!overlay)
      if (const auto direct = read_sectors_from_file(path, rq, b.format_of(rq.da_ua),
                                                     read_locked ? b.read_lock->file_fd() : lock.file_fd()))
        return *direct;
    CachedImage& c = b.image_for(path, b.format_of(rq.da_ua));
    if (!c.loaded) {
      b.last_error = c.error;
      return op == disk_cmd::kReadData ? disk_status::kMissingAddressMark : disk_status::kOk;
    }
    if (op != disk_cmd::kReadData) return disk_status::kOk;
    return read_loaded(b, c.loaded->image, rq);
  }
  if (op != disk_cmd::kWriteData && op != disk_cmd::kWriteDeletedData && op != disk_cmd::kFormatTrack)
    return disk_status::kAbnormalEnd;

  // A write: read-modify-write of one track under the lock, landed whole.
  ImageLock lock;
  if (!lock.acquire_real(path, &b.last_error)) return disk_status::kNotReady;
  if (!in_hold && landing_pending_at_real(path) && !recover_image(path, &b.last_error)) {
    b.last_host_error = errno;
    return disk_status::kNotReady;
  }
  CachedImage& c = b.image_for(path, b.format_of(rq.da_ua));
  if (!c.loaded) {
    b.last_error = c.error;
    return disk_status::kMissingAddressMark;
  }
  if (c.loaded->read_only || c.loaded->image.write_protected) return disk_status::kWriteProtected;
  DiskImage& image = c.loaded->image;
  ImageTrack* track = image.track(rq.cylinder, rq.head);
  if (rq.cylinder >= kImageCylinders || track == nullptr) return disk_status::kNoData;
  ImageTrack work = *track;
  const uint8_t status = op == disk_cmd::kFormatTrack ? format_track(image, &work, rq) : transfer(&work, rq, op);
  if (status != disk_status::kOk) return status;
  std::swap(*track, work);  // work now holds the old track
  if (!b.batch_path.empty() && b.batch_path == path) {
    // Kept in memory until the batch commits; the file is not touched before.
    b.batch_dirty = true;
    return disk_status::kOk;
  }
  b.last_notice.clear();
  if (!land_cached(b, c, path)) {
    std::swap(*track, work);
    return disk_status::kWriteProtected;
  }
  return disk_status::kOk;
}

}  // namespace pc98
