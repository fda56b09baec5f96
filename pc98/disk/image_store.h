// Image files on the host: loading, and the landing of changes all or
// none (the journal: image_journal.h; the locks: image_lock.h).
//
// A change lands in place.  Its new bytes go to a journal beside the image
// first (".NAME.journal", flushed), then into the image, which is flushed;
// then the journal is removed, so nothing is left beside an image after a
// clean end.  A journal left by a killed process or a crash is found by the
// image's name and by a pointer kept on the image file itself (an extended
// attribute, so that every hard link finds it), and is applied only to the
// very image state it was written against: the bytes it leaves alone must
// hash as they did, and each block it changes must hold its old or its new
// bytes (cut short or followed by zeros where the length changed).  Any
// other journal beside the name is stale (the image was replaced
// meanwhile) and is dropped; one found only through a pointer copied along
// with the file (cp -a) is left to the file it was written for.  See
// docs/landing.md.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pc98/disk/disk_image.h"
#include "pc98/disk/image_journal.h"
#include "pc98/disk/image_lock.h"

namespace pc98 {

// The file a path names, symbolic links followed (the path itself when it
// cannot be resolved), so that every name of an image locks and lands on
// the same file and a link survives.
std::string real_image_path(const std::string& path);

// Read and parse an image file.  A missing file is an unformatted medium
// (nullopt error stays empty and *missing is set).  A journal left by an
// interrupted landing is applied to what is read (in memory only: the file
// is mended by the next writer), so that a reader without write access
// still sees the image as it landed.
struct LoadedImage {
  DiskImage image;
  bool missing = false;        // no file: unformatted medium
  bool read_only = false;      // no write permission on the file
  std::vector<uint8_t> bytes;  // the file's bytes as read (journal applied)
};
// The container is format when given, else told by the content (a missing
// or empty file: by the extension); a file whose content fits no container
// is refused, with the message of its extension's parse when that names D88
// or IMD.
std::optional<LoadedImage> load_image_file(const std::string& path, std::string* error,
                                           std::optional<ImageFormat> format = std::nullopt);
// The container of an image's bytes as load_image_file tells it; nullopt
// with the message when none fits.
std::optional<ImageFormat> image_format_of_file(const std::string& path, std::span<const uint8_t> bytes,
                                                std::string* error);

// How a landing ended.
enum class Landing {
  kLanded,    // the new bytes are in the image, on the medium
  kFailed,    // nothing changed; the message says why
  kDeferred,  // recorded in the journal but not yet in the image (a host
              // error after the record was safe): the next use completes it
};

// Lands new_bytes over the image file at path, whose bytes are now
// old_bytes, all or none.  Call with the exclusive lock held.  A failure
// leaves errno at the host error behind it (also a deferred landing's).
Landing land_image(const std::string& path, std::span<const uint8_t> old_bytes, std::span<const uint8_t> new_bytes,
                   std::string* message);

// Creates or replaces the file atomically: the bytes go to a file without
// a name in its directory (O_TMPFILE; where the file system has none, a
// temporary beside it, ".NAME.tmp"), are flushed, and the file is given the
// name (a new image) or renamed over it from ".NAME.tmp".  For a new image;
// an image that exists is changed by land_image, which keeps its links.
// Call with the exclusive lock held.  On failure the old file is untouched
// and no temporary is left behind (errno tells the host error); a process
// killed on the way leaves at most ".NAME.tmp", which the next writer's
// lock removes.
bool write_file_atomic(const std::string& path, std::span<const uint8_t> bytes, std::string* error);

// Finishes (or drops, when stale) what an interrupted landing left for the
// image.  Call with the exclusive lock held.  False with a message when a
// journal that belongs to the image could not be applied (it stays, and
// readers see the image with it applied); errno tells the host error.
bool recover_image(const std::string& path, std::string* error);
// True when an interrupted landing left something for the image.
bool landing_pending(const std::string& path);
// The same for a path real_image_path already resolved (no lookup again).
bool landing_pending_at_real(const std::string& real);

// Test hook: called at each step of land_image ("journal-synced",
// "marked", "patch-written" after each changed run of the image, "synced")
// and write_file_atomic ("temp-written", "renamed"); a test makes it kill the process or fail the step to prove
// that no step leaves a torn image.  Returning false fails the step as an
// I/O error would.
using LandingHook = bool (*)(const char* step);
void set_landing_hook(LandingHook hook);

}  // namespace pc98
