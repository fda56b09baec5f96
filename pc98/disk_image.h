// Floppy disk images held in memory: tracks of sectors with their ID
// fields, density and deleted-data marks, loaded from and saved to the
// three container formats (raw sector dump, D88, IMD).  Parsing never
// trusts a size or offset in the file: a malformed image is refused with a
// message and nothing is read outside the file's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pc98 {

enum class ImageFormat { kRaw, kD88, kImd };

// The container a file name asks for: .d88/.d98 D88, .imd IMD, else raw.
ImageFormat image_format_for(std::string_view path);

struct ImageSector {
  uint8_t c = 0, h = 0, r = 1, n = 0;  // ID field
  bool mfm = false;                     // double density
  bool deleted = false;                 // deleted-data address mark
  bool crc_error = false;               // data read back with a data error
  std::vector<uint8_t> data;            // 128 << n bytes (may differ when the file says so)
  size_t file_offset = 0;               // raw, D88: where data lies in the file (0 = unknown)
};

struct ImageTrack {
  std::vector<ImageSector> sectors;  // in order around the track; empty = unformatted
  bool formatted() const { return !sectors.empty(); }
};

inline constexpr int kImageCylinders = 77;
inline constexpr int kImageHeads = 2;
inline constexpr int kImageTracks = kImageCylinders * kImageHeads;  // 154
inline constexpr int kD88TrackEntries = 164;
inline constexpr size_t kRawImageBytes = 3328 + 153 * 6656;  // 1,021,696

struct DiskImage {
  ImageFormat format = ImageFormat::kRaw;
  std::vector<ImageTrack> tracks = std::vector<ImageTrack>(kImageTracks);  // cylinder*2 + head
  bool write_protected = false;  // D88 flag
  // D88: name (up to 16 bytes) and media type; IMD: the header line and comment.
  std::string d88_name;
  uint8_t d88_media = 0x20;
  std::vector<uint8_t> d88_more_disks;  // further disks of the file, kept as they are
  std::string imd_header;
  std::string imd_comment;

  ImageTrack* track(int cylinder, int head);
  const ImageTrack* track(int cylinder, int head) const;
};

// Parse a whole file; nullopt with a one-line message on a malformed file.
// An empty file is an unformatted medium in every format.
std::optional<DiskImage> parse_raw(std::span<const uint8_t> bytes, std::string* error);
std::optional<DiskImage> parse_d88(std::span<const uint8_t> bytes, std::string* error);
std::optional<DiskImage> parse_imd(std::span<const uint8_t> bytes, std::string* error);
std::optional<DiskImage> parse_image(ImageFormat format, std::span<const uint8_t> bytes,
                                     std::string* error);

// Serialise.  Raw holds only the standard SK layout: nullopt with a message
// when a track is laid out otherwise (other sizes, densities or marks that
// a sector dump cannot keep are refused rather than lost).
std::optional<std::vector<uint8_t>> serialise_image(const DiskImage& image, std::string* error);

// Sets file_offset of every sector to where serialise_image puts its data
// (raw and D88; IMD packs sectors, so its offsets stay unknown).
void assign_file_offsets(DiskImage& image);

// True when a raw sector dump can hold this track as laid out.
bool raw_can_hold(const DiskImage& image, int cylinder, int head, const ImageTrack& track);

// --- Image files ---

// Read and parse an image file.  A missing file is an unformatted medium
// (nullopt error stays empty and *missing is set).
struct LoadedImage {
  DiskImage image;
  bool missing = false;         // no file: unformatted medium
  bool read_only = false;       // no write permission on the file
};
std::optional<LoadedImage> load_image_file(const std::string& path, std::string* error);

// An advisory exclusive lock on an image, held for a read-modify-write.
// It is taken on the directory that holds the image, so that it also covers
// an image not created yet and survives the rename that replaces the file.
class ImageLock {
 public:
  ImageLock() = default;
  ~ImageLock();
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;
  ImageLock(ImageLock&& other) noexcept;
  ImageLock& operator=(ImageLock&& other) noexcept;
  // Blocks until the lock is held; false with a message when the
  // directory cannot be opened.  shared: for reading.  Inside an ImageHold
  // of the same directory it is satisfied at once; while a hold of another
  // directory is held, it waits ten seconds at most.
  bool acquire(const std::string& path, std::string* error, bool shared = false);
  bool held() const { return fd_ >= 0 || within_hold_; }
  void release();

 private:
  int fd_ = -1;
  bool within_hold_ = false;
};

// The exclusive lock of an image held across several steps - a read, a
// plan made from it and the writes - so that no other program's change
// falls between them.  While it is held, the image locks this process takes
// on the same directory are satisfied by it (a second lock of the directory
// would wait for ever on the first).  One hold at a time in a process, and
// taken by one thread; a hold inside a hold of the same directory is the
// outer one.
class ImageHold {
 public:
  ImageHold() = default;
  ~ImageHold() { release(); }
  ImageHold(const ImageHold&) = delete;
  ImageHold& operator=(const ImageHold&) = delete;
  bool acquire(const std::string& path, std::string* error);
  void release();

 private:
  ImageLock lock_;
  bool outer_ = false;
};

// Replace the file atomically: the bytes go to a temporary file beside it,
// are flushed to the medium, and the temporary is renamed over the image.
// On failure the old file is untouched and no temporary is left behind.
bool write_file_atomic(const std::string& path, std::span<const uint8_t> bytes,
                       std::string* error);

// Changes bytes of the file in place, all or none: the changes go to a
// record of the journal beside the image first (".NAME.journal", flushed),
// then into the image.  The image itself is flushed later, when the
// journal's chain of records starts again or at flush_journals, so a write
// costs one flush; until then the journal holds every change that may not
// be on the medium yet.  Records left by a killed process are redone by
// recover_journal before the image is next used.  The file's modification
// time moves forward on every change, so that other processes see it.
struct FilePatch {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};
bool write_patches_atomic(const std::string& path, std::span<const FilePatch> patches,
                          std::string* error);
// Applies a complete journal left beside path, drops a torn one.  Call
// with the image lock held.  False with a message on a host failure.
bool recover_journal(const std::string& path, std::string* error);
// A journal whose records may still have to be redone: one of another
// process (or of a write of this one that failed); this process's own
// records, all landed, are not.
bool journal_pending(const std::string& path);
// Flushes the images this process wrote in place and closes their journals,
// so that the next program finds nothing to redo.  Runs at exit by itself.
void flush_journals();
// Makes sure no record can be redone over the image (flushing the image
// first): call before the image file is replaced by another one.
void seal_journal(const std::string& path);
std::string journal_path(const std::string& path);

// Test hook: called at each step of write_file_atomic ("temp-written",
// "synced", "renamed") and write_patches_atomic ("journal-written",
// "journal-synced", "patch-written", "patched"); a test
// makes it kill the process to prove that no step leaves a torn image.
using AtomicWriteHook = void (*)(const char* step);
void set_atomic_write_hook(AtomicWriteHook hook);

}  // namespace pc98
