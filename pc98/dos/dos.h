// DOS services (interrupt 21h) over the host's directories.
//
// Drive letters map to host directories (PC98_DRIVES); paths are DOS paths:
// drive, backslashes, 8.3 names in Shift-JIS, relative to the default drive
// and the current directory of each drive kept in the machine state.  Names
// are found case-insensitively; a host name that is no valid 8.3 Shift-JIS
// name is seen under a short alias (NAME~1.EXT), stable while its directory
// does not change.  A new file is created under the name the program gives.
//
// Containment: no DOS path reaches outside the host directory of its drive.
// ".." stops at the drive's root (a path that climbs above it is "path not
// found"); a symbolic link is followed only when its target lies inside the
// drive's directory, otherwise it is invisible and a create over its name is
// refused ("access denied").  A link to a directory that holds the link (or
// a directory its path came through) is invisible too, so that no walk of
// the drive runs forever.
//
// Attributes: read-only is the absence of write permission; hidden, system
// and archive live in the user.DOSATTRIB extended attribute.  Where the
// filesystem has none, archive reads as set on every file, hidden as set on
// host names beginning with '.', system as clear, and a change of those bits
// that cannot be kept is refused.  Times are local time at DOS's 2-second
// grain.  The volume label is kept with the drive's root directory and is
// never listed as a file; find first with attribute 08h and the FCB calls
// reach it.
//
// Results: 0 or a DOS error code (dos_err).  Where DOS raises a critical
// error (the drive's directory is missing: not ready; a change in a directory
// without write permission or on a read-only filesystem: write-protected; a
// host read error: read fault) the registered handler (critical_error.h) is
// asked first and a retry repeats the call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pc98 {

// DOS error codes.
namespace dos_err {
inline constexpr int kOk = 0;
inline constexpr int kInvalidFunction = 1;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kInvalidAccess = 12;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kCurrentDirectory = 16;  // rmdir of a current directory
inline constexpr int kNotSameDevice = 17;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kWriteProtected = 19;
inline constexpr int kNotReady = 21;
inline constexpr int kReadFault = 30;
inline constexpr int kGeneralFailure = 31;
inline constexpr int kFileExists = 80;
inline constexpr int kCannotMake = 82;
}  // namespace dos_err

// Attribute bits.
namespace dos_attr {
inline constexpr uint8_t kNormal = 0x00;
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolume = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
// The bits stored for an entry, as DOS reports them for files and directories.
inline constexpr uint8_t kStored = kReadOnly | kHidden | kSystem | kArchive;
}  // namespace dos_attr

// DOS packed date and time: date = (year - 1980) << 9 | month << 5 | day,
// time = hour << 11 | minute << 5 | second / 2.
struct DosDateTime {
  uint16_t date = 0;
  uint16_t time = 0;
};
DosDateTime dos_pack_time(int year, int month, int day, int hour, int minute, int second);

// --- Drives ---

// DriveCount: entries of the DA/UA table before the first 0 (0..26).
int dos_drive_count();
// DA/UA of a drive (0 = A:), 0 for a letter without a drive.
uint8_t dos_drive_unit(int drive);
// 0 = A:.
int dos_get_default_drive();
// Makes drive the default when it exists; answers the number of drives (0Eh).
int dos_set_default_drive(int drive);
// Whether a DOS drive can be used now (its directory exists); no handler.
bool dos_drive_ready(int drive);
// Disk reset (0Dh): nothing is buffered, kept for the callers' sake.
void dos_reset_disk();

struct DiskFree {
  uint32_t sectors_per_cluster = 0;
  uint32_t available_clusters = 0;
  uint32_t bytes_per_sector = 0;
  uint32_t total_clusters = 0;
  uint64_t available_bytes() const { return uint64_t{available_clusters} * sectors_per_cluster * bytes_per_sector; }
};
// drive: 0 = default, 1 = A: (36h).
int dos_disk_free(int drive, DiskFree* out);

// --- Directories ---

int dos_mkdir(const char* path);
int dos_rmdir(const char* path);
int dos_chdir(const char* path);  // also sets the current directory of another drive
// Current directory of drive (0 = default, 1 = A:) without drive and leading
// backslash, "" for the root (47h); out holds 64 bytes at least.
int dos_get_current_dir(int drive, char* out, size_t size);
// The full DOS path ("A:\DIR\FILE.TXT") of a path, upper-cased, "." and ".."
// resolved; the file need not exist.  out holds 81 bytes at least.
int dos_full_path(const char* path, char* out, size_t size);

// --- Files by name ---

int dos_delete(const char* path);
// Deletes what a killed program left of a file it was writing (a
// temporary such as TX.$$$), as dos_delete does, but only when its last
// change is some seconds old: one that another program is writing right
// now stays (kAccessDenied).
int dos_delete_stale(const char* path);
// Refuses with kFileExists / kAccessDenied when new_path exists (DOS never
// replaces a file by a rename); both names must be on the same drive.
int dos_rename(const char* old_path, const char* new_path);
int dos_get_attributes(const char* path, uint8_t* attributes);  // 4300h
int dos_set_attributes(const char* path, uint8_t attributes);   // 4301h

// --- Handles ---

inline constexpr int kOpenRead = 0;
inline constexpr int kOpenWrite = 1;
inline constexpr int kOpenReadWrite = 2;

inline constexpr int kSeekSet = 0;
inline constexpr int kSeekCurrent = 1;
inline constexpr int kSeekEnd = 2;

// Create or truncate (3Ch); the new file gets attributes (read-only applies
// after the handle is closed, as on DOS).
int dos_create(const char* path, uint8_t attributes, int* handle);
// Create or replace a file that is written whole: it gets its name (and
// replaces the one there) only at dos_close, once flushed, and not at all
// when a write was cut short by a full disk (dos_close then fails); until
// then the old file stays as it was.  A write that fails or is cut short
// keeps it unnamed for good.  flush false: a scratch copy that is shown and
// thrown away (a work file) is named whole all the same, but not flushed
// to the disk, which only a file someone keeps needs.
int dos_create_whole(const char* path, uint8_t attributes, int* handle, bool flush = true);
// Create only when the file does not exist yet (5Bh): kFileExists otherwise.
int dos_create_new(const char* path, uint8_t attributes, int* handle);
int dos_open(const char* path, int mode, int* handle);
int dos_read(int handle, void* buffer, size_t count, size_t* done);
int dos_write(int handle, const void* buffer, size_t count, size_t* done);
int dos_seek(int handle, int64_t offset, int whence, int64_t* position);
int dos_close(int handle);
int dos_get_file_time(int handle, DosDateTime* stamp);  // 5700h
int dos_set_file_time(int handle, DosDateTime stamp);   // 5701h, kept on close

// --- Find first / next (4Eh / 4Fh) ---

struct FindState;  // the listing behind a search
struct FindData {
  uint8_t attribute = 0;
  DosDateTime stamp;
  uint32_t size = 0;
  std::array<char, 13> name{};       // "NAME.EXT", NUL-ended, Shift-JIS
  std::shared_ptr<FindState> state;  // between first and next
};
// pattern: DOS path whose last component may hold * and ?; attributes: the
// DOS search attribute (hidden, system, directory entries only when asked;
// 08h alone finds the volume label only).  kFileNotFound / kNoMoreFiles when
// nothing (more) matches.
int dos_find_first(const char* pattern, uint8_t attributes, FindData* data);
int dos_find_next(FindData* data);
// DOS wildcard match of an 8.3 name against a pattern (FCB semantics: "*"
// fills the rest of the name or extension with "?").
bool dos_wildcard_match(const char* pattern, const char* name);

// --- Volume label and FCB calls ---

// The label of drive (0 = default, 1 = A:): up to 11 bytes, NUL-ended, ""
// when there is none.  out holds 12 bytes.
int dos_get_volume_label(int drive, char* out);
int dos_set_volume_label(int drive, const char* label);  // "" removes it

// Extended FCB: byte 0 FFh, byte 6 attribute, byte 7 drive (0 = default,
// 1 = A:), bytes 8..18 name (8 + 3, blank-padded); for a rename the new
// name at bytes 24..34.  The calls answer AL: 00h success, FFh failure.
inline constexpr size_t kFcbSize = 44;
using Fcb = std::array<uint8_t, kFcbSize>;
uint8_t dos_fcb_create(Fcb& fcb);  // 16h: attribute 08h creates the volume label
uint8_t dos_fcb_close(Fcb& fcb);   // 10h
uint8_t dos_fcb_delete(Fcb& fcb);  // 13h: attribute 08h deletes the volume label
uint8_t dos_fcb_rename(Fcb& fcb);  // 17h: files, or directories with attribute 10h

// Replaces target by source (both on one drive) in one step, so that the
// target is either the old file or the whole new one; for writers that keep
// a file safe while they rewrite it.  The only call that replaces a file.
int dos_replace_file(const char* source_path, const char* target_path);

// --- Environment ---

// A variable of the host environment as Shift-JIS; false when it is unset
// (or has no Shift-JIS form).
bool dos_getenv(const char* name, std::string* value);

// --- Mapping onto the host ---

// The host path of a DOS path (drive directories only): the existing entry
// found case-insensitively or through its alias, or, for the last component
// when it does not exist and for_create is set, the name as given converted
// to UTF-8.  Never a path outside the drive's directory.  No handler is
// asked.
int dos_host_path(const char* dos_path, bool for_create, std::string* host_path);

// The DOS 8.3 names of a host directory's entries in listing order (host
// name, DOS name); tests and tools.
struct HostName {
  std::string host;  // UTF-8
  std::string dos;   // Shift-JIS "NAME.EXT"
};
int dos_list_host_directory(const std::string& host_directory, std::vector<HostName>* names);

}  // namespace pc98
