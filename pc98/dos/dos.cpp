/*
 * Answers DOS file, directory, drive and FCB calls with host system calls. A path is parsed into a
 * drive and components, the components are walked to a host entry, and the host call's errno is
 * turned back into a DOS code. Operations that can meet a critical condition run inside guarded(),
 * which may repeat them when the registered handler asks for it. The default drive, drive units
 * and current directories live in the machine state, while open handles and resolved drive roots
 * belong to this process. A handle must go through dos_close(), because attributes, time stamps
 * and files created whole are settled there.
 */
#include "pc98/dos/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "pc98/core/drive_map.h"
#include "pc98/core/host_file.h"
#include "pc98/core/machine.h"
#include "pc98/dos/critical_error.h"
#include "pc98/dos/hostfs.h"
#include "pc98/text/charset.h"
#include "pc98/text/sjis.h"

namespace pc98 {

namespace {

// Internal results that become critical errors in guarded().
constexpr int kCritNotReady = -100;
// These share one int with 0 and the DOS error codes while an operation runs; guarded() and
// unguarded() turn them into DOS codes.
constexpr int kCritWriteProtect = -101;
constexpr int kCritReadFault = -102;

// DOS gives handles 0 to 4 to its standard devices, so slot i of the table is handle i + 5, and 40
// slots make handles 5 to 44.
constexpr int kFirstHandle = 5;
constexpr int kHandleCount = 40;

// Nothing here closes fd on destruction: dos_close() does it, or new_handle() when the table is
// full. When whole is set, fd is only borrowed from it and must not be closed separately.
struct OpenFile {
  int fd = -1;
  int drive = 0;
  std::string host;
  bool written = false;
  bool stamp_set = false;
  DosDateTime stamp;
  bool make_read_only = false;  // created with attribute 01h
  // A file created whole: named host only when closed, flushed, and only
  // when every write went in whole (write_failed not set).
  std::unique_ptr<WholeFile> whole;
  // Kept until dos_close(), since attributes are written by path and the file has no final name
  // before then.
  uint8_t whole_attributes = 0;
  bool write_failed = false;
};

// A drive's directory as last resolved: its real path, and the directory
// both names led to then.
struct ResolvedRoot {
  std::string host_path, real;
  // Device and inode together identify a directory, so a path that now leads somewhere else is
  // noticed even though its text is unchanged.
  dev_t dev = 0;
  ino_t ino = 0;
};

// The DOS layer's own state in this process: the open handles.
struct DosModule {
  std::array<std::optional<OpenFile>, kHandleCount> files;
  std::array<ResolvedRoot, 26> roots;
};
DosModule& module() {
  static DosModule m;
  return m;
}

DosState& dos() { return state().dos; }

// What a missing name means depends on the call, so the caller picks the code for ENOENT: file
// calls pass "file not found", directory calls "path not found". EROFS and EIO become internal
// results, so that guarded() can ask the handler. Whatever is not listed, such as ENOTEMPTY from
// rmdir(), ends as "access denied".
int from_errno(int e, int not_found) {
  switch (e) {
    case ENOENT: return not_found;
    case ENOTDIR: return dos_err::kPathNotFound;
    case EROFS: return kCritWriteProtect;
    case EIO: return kCritReadFault;
    case EMFILE:
    case ENFILE: return dos_err::kTooManyOpenFiles;
    case EXDEV: return dos_err::kNotSameDevice;
    default: return dos_err::kAccessDenied;
  }
}

// Runs an operation; a critical condition asks the handler, which may have
// it retried.
template <typename F>
int guarded(int drive, F&& operation) {
  // A retry runs the whole operation again from its start, so an operation must keep its working
  // values in locals, or keep outside only what should survive a retry, as the byte counts of
  // dos_read() and dos_write() do. The loop ends with the first result that is not critical, or
  // when the handler declines.
  for (;;) {
    int r = operation();
    int code = 0, error = 0;
    if (r == kCritNotReady) {
      code = crit::kNotReady;
      error = dos_err::kNotReady;
    } else if (r == kCritWriteProtect) {
      code = crit::kWriteProtected;
      error = dos_err::kWriteProtected;
    } else if (r == kCritReadFault) {
      code = crit::kReadFault;
      error = dos_err::kReadFault;
    } else {
      return r;
    }
    if (!raise_critical_error(code, drive)) return error;
  }
}

// For dos_host_path(), which only maps a name and so reports a critical condition without asking
// the handler.
int unguarded(int r) {
  if (r == kCritNotReady) return dos_err::kNotReady;
  if (r == kCritWriteProtect) return dos_err::kWriteProtected;
  if (r == kCritReadFault) return dos_err::kReadFault;
  return r;
}

// --- Paths ---

struct DosPath {
  // Components count from the root of the drive, with the current directory, "." and ".." already
  // worked in; an empty list is the root itself.
  int drive = 0;
  std::vector<std::string> parts;  // upper case, 8.3
  bool trailing_separator = false;
};

// Splits at separators but copies a two-byte character as a pair, because the second byte of a
// Shift-JIS character can be 5Ch, the backslash. The text after the last separator is added even
// when empty: "A\B\" gives "A", "B" and "", with trailing set. Doubled separators give empty parts
// too, which parse() skips.
std::vector<std::string> split_sjis(std::string_view s, bool* trailing) {
  std::vector<std::string> out;
  std::string cur;
  bool last_sep = false;
  for (size_t i = 0; i < s.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    // A lead byte at the very end has no partner and is handled below as a single byte.
    if (sjis::is_lead(c) && i + 1 < s.size()) {
      cur += s[i];
      cur += s[++i];
      last_sep = false;
      continue;
    }
    if (c == '\\' || c == '/') {
      out.push_back(cur);
      cur.clear();
      last_sep = true;
      continue;
    }
    cur += static_cast<char>(c);
    last_sep = false;
  }
  out.push_back(cur);
  if (trailing) *trailing = last_sep;
  return out;
}

// guarded() needs the drive before the path is parsed, to name it to the handler. The letter is
// not checked against the drives present; parse() does that inside the operation.
int drive_of(const char* path) {
  if (path && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
    return std::toupper(static_cast<unsigned char>(path[0])) - 'A';
  return dos().default_drive;
}

// Makes a full path from the root out of any DOS path, without touching the disk. With WORK\SRC
// current on B:, "B:..\A.TXT" starts from WORK, SRC, "..", A.TXT and ends as WORK, A.TXT. An
// invalid last name answers "file not found", an invalid one before it "path not found"; some
// callers map the first to another code.
int parse(const char* path, bool wildcards_last, DosPath* out) {
  if (!path || !*path) return dos_err::kPathNotFound;
  std::string_view s(path);
  out->drive = dos().default_drive;
  if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
    out->drive = std::toupper(static_cast<unsigned char>(s[0])) - 'A';
    s.remove_prefix(2);
  }
  if (out->drive >= dos_drive_count()) return dos_err::kInvalidDrive;
  out->parts.clear();
  bool absolute = !s.empty() && (s[0] == '\\' || s[0] == '/');
  std::vector<std::string> raw;
  // Each drive has its own current directory, so "B:FILE" starts from that of B: even while A: is
  // the default drive.
  if (!absolute) {
    const auto& cur = dos().current_dir[static_cast<size_t>(out->drive)];
    std::string cd(cur.data(), strnlen(cur.data(), cur.size()));
    if (!cd.empty()) raw = split_sjis(cd, nullptr);
  }
  auto rest = split_sjis(s, &out->trailing_separator);
  size_t first_rest = raw.size();
  raw.insert(raw.end(), rest.begin(), rest.end());
  for (size_t i = 0; i < raw.size(); ++i) {
    const std::string& part = raw[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (out->parts.empty()) return dos_err::kPathNotFound;  // never above the root
      out->parts.pop_back();
      continue;
    }
    // After a trailing separator the last part is the empty one skipped above. In "DIR\" the name
    // DIR is therefore a middle part: it may hold no wildcards, and if it is invalid the answer is
    // "path not found".
    bool last = i + 1 == raw.size() && i >= first_rest;
    auto name = hostfs::normalise_83_name(part, wildcards_last && last);
    if (!name) return last ? dos_err::kFileNotFound : dos_err::kPathNotFound;
    out->parts.push_back(*name);
  }
  return 0;
}

// Gives the form current_dir is stored in: no drive, no leading separator, and an empty string for
// the root. dos_rmdir() relies on both sides having this form when it compares them.
std::string join_parts(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

// The real host directory of a drive.
int drive_root(int drive, std::string* root) {
  const DriveMapEntry* entry = drive_map().find(static_cast<char>('A' + drive));
  // A letter with no host directory behind it behaves like a drive without a disk: the caller gets
  // "not ready", which guarded() can offer for a retry.
  if (!entry || entry->kind != DriveMapEntry::Kind::kDirectory || drive < 0 || drive >= 26) return kCritNotReady;
  // Every DOS call asks this; resolving the path again costs a readlink
  // per component.  The last answer stands while the drive's path and that
  // real path still lead to one and the same directory.
  ResolvedRoot& known = module().roots[static_cast<size_t>(drive)];
  struct stat st {};
  if (!known.real.empty() && known.host_path == entry->host_path && stat(entry->host_path.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode) && st.st_dev == known.dev && st.st_ino == known.ino) {
    // A drive named by its real path already was just looked at.
    struct stat again {};
    // The entry's path may be a link. The kept real path is what gets handed out, so it must
    // itself still reach the same directory.
    if (known.real == entry->host_path ||
        (stat(known.real.c_str(), &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino)) {
      *root = known.real;
      return 0;
    }
  }
  // Cleared before resolving, so that a failure leaves no old answer behind; an empty real path
  // never passes the test above.
  known = ResolvedRoot{};
  auto real = hostfs::real_path(entry->host_path);
  if (!real || stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kCritNotReady;
  known = ResolvedRoot{entry->host_path, *real, st.st_dev, st.st_ino};
  *root = *real;
  return 0;
}

// The outcome of locate(). A result of 0 with found unset means that the directories on the way
// exist and only the last name is missing; parent and leaf then say where it could be created.
// host() makes sense only when the entry was found or is the root.
struct Located {
  std::string root;
  std::string parent;  // host directory holding the last component
  bool is_root = false;
  bool found = false;
  hostfs::Entry entry;  // when found
  std::string leaf;     // DOS name of the last component
  std::string host() const { return is_root ? root : parent + "/" + entry.host; }
};

// A host entry whose name is exactly the DOS name: no other host name can
// take that DOS name from it, so it is found without listing the directory.
bool exact_entry(const std::string& dir, const std::string& dos_name, hostfs::Entry* e) {
  auto utf8 = sjis_to_utf8_strict(dos_name);
  // The name has to survive the trip to UTF-8 and back byte for byte; if it does not, the question
  // is left to the directory listing.
  if (!utf8 || utf8_to_sjis_strict(*utf8) != dos_name) return false;
  std::string path = dir + "/" + *utf8;
  if (lstat(path.c_str(), &e->st) != 0) return false;
  if (S_ISLNK(e->st.st_mode)) return false;  // the listing judges links
  if (!S_ISREG(e->st.st_mode) && !S_ISDIR(e->st.st_mode)) return false;
  e->host = *utf8;
  e->dos = dos_name;
  e->dir = S_ISDIR(e->st.st_mode);
  return true;
}

// Walks the components; the last one need not exist.
int locate(const DosPath& p, Located* out) {
  if (int r = drive_root(p.drive, &out->root)) return r;
  out->parent = out->root;
  out->found = false;
  out->is_root = p.parts.empty();
  // The root has no name of its own, so leaf and the entry's host name stay empty, and host()
  // answers from root instead.
  if (out->is_root) {
    out->found = true;
    out->entry.dir = true;
    if (stat(out->root.c_str(), &out->entry.st) != 0) return kCritNotReady;
    return 0;
  }
  for (size_t i = 0; i < p.parts.size(); ++i) {
    bool last = i + 1 == p.parts.size();
    hostfs::Entry direct;
    if (exact_entry(out->parent, p.parts[i], &direct)) {
      if (last) {
        out->leaf = p.parts[i];
        out->found = true;
        out->entry = std::move(direct);
        return 0;
      }
      if (!direct.is_dir()) return dos_err::kPathNotFound;
      out->parent += "/" + direct.host;
      continue;
    }
    hostfs::Entry listed;
    // A negative answer is a failure and 0 a match. Anything else means no such name, which is an
    // error for a directory on the way but a normal outcome for the last component.
    const int r = hostfs::find_entry(out->root, out->parent, p.parts[i], &listed);
    if (r < 0) {
      if (errno == EIO) return kCritReadFault;
      return dos_err::kPathNotFound;
    }
    if (last) {
      out->leaf = p.parts[i];
      if (r == 0) {
        out->entry = std::move(listed);
        // An entry that was listed but whose details cannot be read counts as not found.
        out->found = hostfs::stat_entry(out->parent, &out->entry) == 0;
      }
      return 0;
    }
    if (r != 0 || !listed.is_dir()) return dos_err::kPathNotFound;
    out->parent += "/" + listed.host;
  }
  return 0;
}

// A change in dir: refused as write-protected when the directory has no
// write permission or sits on a read-only filesystem.
int writable_dir(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return dos_err::kPathNotFound;
  // Tests the owner's write bit and not what this process may do, so a directory marked read-only
  // looks write-protected even to a user whom the host would let write.
  if (!(st.st_mode & S_IWUSR)) return kCritWriteProtect;
  struct statvfs vfs {};
  // Mode bits say nothing about a read-only mount, hence the second question. If statvfs() itself
  // fails the directory passes, and the host call that follows reports EROFS if it applies.
  if (statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) return kCritWriteProtect;
  return 0;
}

// The host name for a new entry; refused when the host already has an
// entry of that name that DOS does not see (a link leaving the drive...).
int new_host_name(const Located& l, std::string* path) {
  auto utf8 = sjis_to_utf8_strict(l.leaf);
  if (!utf8 || utf8->empty()) return dos_err::kPathNotFound;
  *path = l.parent + "/" + *utf8;
  struct stat st {};
  // Callers come here only after locate() found nothing, so an entry met now is one DOS cannot
  // see. lstat() also notices a link whose target is gone, which stat() would report as missing.
  if (lstat(path->c_str(), &st) == 0) return dos_err::kAccessDenied;
  return 0;
}

// Read-only comes from the host's write permission; the other bits come from the extended
// attribute when there is one. A file ".RC" with mode 0444 and no such attribute gets read-only
// 01h, archive 20h and hidden 02h, together 23h.
uint8_t attributes_of(const std::string& host_path, const hostfs::Entry& e) {
  uint8_t a = 0;
  auto x = hostfs::read_attrib_xattr(host_path);
  if (e.is_dir()) {
    a = dos_attr::kDirectory;
    if (x) a |= static_cast<uint8_t>(*x & dos_attr::kStored);
  } else {
    if (!(e.st.st_mode & S_IWUSR)) a |= dos_attr::kReadOnly;
    if (x)
      a |= static_cast<uint8_t>(*x & (dos_attr::kHidden | dos_attr::kSystem | dos_attr::kArchive));
    else
      a |= dos_attr::kArchive;
  }
  // Once attributes have been stored they decide alone, so a dot name can be made visible by
  // storing them without the hidden bit.
  if (!x && !e.host.empty() && e.host[0] == '.') a |= dos_attr::kHidden;
  return a;
}

DosDateTime stamp_of(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  return dos_pack_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Undoes dos_pack_time(). The DOS year counts from 1980 and tm_year from 1900, hence the 80;
// tm_mon starts at 0, hence the 1 taken off; seconds are kept in steps of two.
timespec time_of(DosDateTime s) {
  struct tm tm {};
  tm.tm_year = ((s.date >> 9) & 0x7F) + 80;
  tm.tm_mon = ((s.date >> 5) & 0x0F) - 1;
  tm.tm_mday = s.date & 0x1F;
  tm.tm_hour = (s.time >> 11) & 0x1F;
  tm.tm_min = (s.time >> 5) & 0x3F;
  tm.tm_sec = (s.time & 0x1F) * 2;
  // DOS stamps are local time without a summer-time mark, so mktime() is left to work out whether
  // it applied.
  tm.tm_isdst = -1;
  timespec ts{};
  ts.tv_sec = mktime(&tm);
  return ts;
}

// Forgets the kept directory names when a change is done.
struct Forget {
  // Being a destructor, this also runs on error returns. The functions declare it outside
  // guarded(), so it acts once, after the last retry.
  ~Forget() { hostfs::forget_listings(); }
};

// Null for a handle below 5, above 44 or not open. The pointer leads into the table itself and is
// good only until dos_close() empties that slot.
OpenFile* file_of(int handle) {
  int i = handle - kFirstHandle;
  if (i < 0 || i >= kHandleCount || !module().files[static_cast<size_t>(i)]) return nullptr;
  return &*module().files[static_cast<size_t>(i)];
}

// Takes over the file and puts it in the lowest free slot, as DOS does: with 5, 6 and 7 open,
// closing 6 makes 6 the next handle. When the table is full the descriptor is closed here, so
// callers have nothing to clean up.
int new_handle(OpenFile f, int* handle) {
  auto& files = module().files;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i]) {
      files[i] = std::move(f);
      *handle = kFirstHandle + static_cast<int>(i);
      return 0;
    }
  }
  if (!f.whole) close(f.fd);  // a whole file closes itself
  return dos_err::kTooManyOpenFiles;
}

// The 11-byte FCB field as "NAME.EXT".
std::string fcb_name(const uint8_t* field) {
  std::string base(reinterpret_cast<const char*>(field), 8), ext(reinterpret_cast<const char*>(field + 8), 3);
  // For an all-blank field find_last_not_of() gives npos, and npos + 1 wraps to 0, so everything
  // is erased. "README  TXT" becomes "README.TXT", and a blank extension leaves no dot.
  base.erase(base.find_last_not_of(' ') + 1);
  ext.erase(ext.find_last_not_of(' ') + 1);
  return ext.empty() ? base : base + "." + ext;
}

int fcb_drive(const Fcb& fcb) { return fcb[7] == 0 ? dos().default_drive : fcb[7] - 1; }

// The 11 positions of a name in an FCB (blank-padded, "*" expanded to "?").
std::array<char, 11> fcb_form(std::string_view name) {
  std::array<char, 11> out;
  out.fill(' ');
  if (name == "." || name == "..") {
    for (size_t i = 0; i < name.size(); ++i) out[i] = '.';
    return out;
  }
  size_t pos = 0, limit = 8;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '.' && limit == 8) {
      pos = 8;
      limit = 11;
      continue;
    }
    if (c == '*') {
      while (pos < limit) out[pos++] = '?';
      continue;
    }
    if (pos < limit) out[pos++] = c;
  }
  return out;
}

// A path without wildcards, parsed and walked: a missing directory on the
// way is "path not found" here, as the directory and file calls answer it.
int locate_path(const char* path, DosPath* p, Located* l) {
  if (int r = parse(path, false, p)) return r == dos_err::kFileNotFound ? dos_err::kPathNotFound : r;
  return locate(*p, l);
}

}  // namespace

// Years outside what seven bits from 1980 can hold are clamped to the first or last stamp there
// is: 1 January 1980 at 0:00, or 31 December 2107 at 23:59:58.
DosDateTime dos_pack_time(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return {static_cast<uint16_t>((1 << 5) | 1), 0};
  if (year > 2107)
    return {static_cast<uint16_t>((127 << 9) | (12 << 5) | 31), static_cast<uint16_t>((23 << 11) | (59 << 5) | 29)};
  DosDateTime s;
  // For 3 August 1995, 13:45:31, the date is 15 << 9 | 8 << 5 | 3 = 1F03h and the time 13 << 11 |
  // 45 << 5 | 15 = 6DAFh; the odd second is lost, so it reads back as 30.
  s.date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  s.time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return s;
}

// A "?" also matches the blank padding, so "A?.TXT" finds A.TXT. "*" alone leaves the extension
// blank and finds only names without one; "*.*" finds all. Case counts here; patterns that come
// through parse() are already upper case. Positions are bytes, so a two-byte character takes two
// of them.
bool dos_wildcard_match(const char* pattern, const char* name) {
  auto p = fcb_form(pattern), n = fcb_form(name);
  for (size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

// --- Drives ---

int dos_drive_count() {
  // Letters are handed out without gaps: the first zero unit ends the count, and later entries are
  // not reached. Range checks elsewhere can therefore compare a drive number with this count.
  int n = 0;
  while (n < kDriveLetters && dos().daua[static_cast<size_t>(n)] != 0) ++n;
  return n;
}

uint8_t dos_drive_unit(int drive) {
  if (drive < 0 || drive >= kDriveLetters) return 0;
  return dos().daua[static_cast<size_t>(drive)];
}

int dos_get_default_drive() { return dos().default_drive; }

int dos_set_default_drive(int drive) {
  // A number out of range leaves the default drive as it was and is not reported; the answer is
  // the drive count in either case.
  if (drive >= 0 && drive < dos_drive_count()) dos().default_drive = static_cast<uint8_t>(drive);
  return dos_drive_count();
}

// Looks at the drive without guarded(), so asking never brings up the critical-error handler.
bool dos_drive_ready(int drive) {
  if (drive < 0 || drive >= dos_drive_count()) return false;
  std::string root;
  return drive_root(drive, &root) == 0;
}

void dos_reset_disk() {}

// Drives are numbered 0 for the default and 1 for A: here, unlike the 0 for A: used inside; drive
// 3 becomes 2, which is C:.
int dos_disk_free(int drive, DiskFree* out) {
  int d = drive == 0 ? dos().default_drive : drive - 1;
  if (d < 0 || d >= dos_drive_count()) return dos_err::kInvalidDrive;
  return guarded(d, [&] {
    std::string root;
    if (int r = drive_root(d, &root)) return r;
    struct statvfs vfs {};
    if (statvfs(root.c_str(), &vfs) != 0) return kCritNotReady;
    // Sizes are reported in fixed clusters of 8 sectors of 512 bytes, whatever the host's block
    // size: 1 GiB free is 262144 clusters. Counts too large for 32 bits are capped and do not
    // wrap.
    constexpr uint64_t kCluster = 4096;
    auto clusters = [](uint64_t bytes) {
      return static_cast<uint32_t>(std::min<uint64_t>(bytes / kCluster, UINT32_MAX));
    };
    out->bytes_per_sector = 512;
    out->sectors_per_cluster = kCluster / 512;
    out->available_clusters = clusters(uint64_t{vfs.f_bavail} * vfs.f_frsize);
    out->total_clusters = clusters(uint64_t{vfs.f_blocks} * vfs.f_frsize);
    return 0;
  });
}

// --- Directories ---

int dos_mkdir(const char* path) {
  Forget forget;  // the names of the directories may change
  return guarded(drive_of(path), [&] {
    DosPath p;
    Located l;
    if (int r = locate_path(path, &p, &l)) return r;
    // An existing file, an existing directory and the root all count as found, so each is refused
    // the same way.
    if (l.found) return dos_err::kAccessDenied;
    if (int r = writable_dir(l.parent)) return r;
    std::string host;
    if (int r = new_host_name(l, &host)) return r;
    if (mkdir(host.c_str(), 0777) != 0) return from_errno(errno, dos_err::kPathNotFound);
    return 0;
  });
}

int dos_rmdir(const char* path) {
  Forget forget;  // the names of the directories may change
  return guarded(drive_of(path), [&] {
    DosPath p;
    Located l;
    if (int r = locate_path(path, &p, &l)) return r;
    if (l.is_root) return dos_err::kCurrentDirectory;
    if (!l.found || !l.entry.is_dir()) return dos_err::kPathNotFound;
    // A directory that is (or holds) the current directory of its drive stays.
    const auto& cur = dos().current_dir[static_cast<size_t>(p.drive)];
    std::string cd(cur.data(), strnlen(cur.data(), cur.size()));
    std::string me = join_parts(p.parts, p.parts.size());
    // The separator is added so that only a true parent matches: with WORK2\SRC current, WORK may
    // still go, while WORK2 and WORK2\SRC stay.
    if (cd == me || cd.rfind(me + "\\", 0) == 0) return dos_err::kCurrentDirectory;
    if (int r = writable_dir(l.parent)) return r;
    // Removing the link would leave the directory; DOS sees one directory.
    struct stat lst {};
    if (lstat(l.host().c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) return dos_err::kAccessDenied;
    // The host itself refuses a directory that is not empty, which comes back as "access denied".
    // That includes one whose remaining entries DOS does not list.
    if (rmdir(l.host().c_str()) != 0) return from_errno(errno, dos_err::kPathNotFound);
    return 0;
  });
}

// Changes only the current directory kept for the drive in the path; the default drive and the
// host process's own working directory stay as they are.
int dos_chdir(const char* path) {
  return guarded(drive_of(path), [&] {
    DosPath p;
    Located l;
    if (int r = locate_path(path, &p, &l)) return r;
    if (!l.found || !l.entry.is_dir()) return dos_err::kPathNotFound;
    std::string cd = join_parts(p.parts, p.parts.size());
    auto& slot = dos().current_dir[static_cast<size_t>(p.drive)];
    // DOS limits this path to 63 bytes. The test comes before the slot is cleared, so a refusal
    // keeps the old directory.
    if (cd.size() > 63) return dos_err::kPathNotFound;
    slot.fill(0);
    std::memcpy(slot.data(), cd.data(), cd.size());
    return 0;
  });
}

// Gives the path without drive and leading separator, so the root is an empty string. The buffer
// must hold the closing zero as well; if it is too small nothing is copied.
int dos_get_current_dir(int drive, char* out, size_t size) {
  int d = drive == 0 ? dos().default_drive : drive - 1;
  if (d < 0 || d >= dos_drive_count()) return dos_err::kInvalidDrive;
  const auto& cur = dos().current_dir[static_cast<size_t>(d)];
  size_t n = strnlen(cur.data(), cur.size());
  if (n + 1 > size) return dos_err::kInvalidFunction;
  std::memcpy(out, cur.data(), n);
  out[n] = 0;
  return 0;
}

// Works on the text alone, so the file and its directories need not exist. With A:\WORK current,
// "..\*.TXT" gives "A:\*.TXT"; a trailing separator is dropped.
int dos_full_path(const char* path, char* out, size_t size) {
  DosPath p;
  if (int r = parse(path, true, &p)) return r;
  std::string full = std::string(1, static_cast<char>('A' + p.drive)) + ":\\" + join_parts(p.parts, p.parts.size());
  if (full.size() + 1 > size) return dos_err::kPathNotFound;
  std::memcpy(out, full.c_str(), full.size() + 1);
  return 0;
}

// --- Files by name ---

namespace {

// Deletes the file at path; one changed less than min_age seconds ago is
// refused as in use (kAccessDenied).
int delete_file(const char* path, time_t min_age) {
  Forget forget;  // the names of the directories may change
  return guarded(drive_of(path), [&] {
    DosPath p;
    if (int r = parse(path, false, &p)) return r;
    Located l;
    if (int r = locate(p, &l)) return r;
    if (!l.found) return dos_err::kFileNotFound;
    // unlink() asks only for write permission in the directory, so a read-only file has to be
    // refused here.
    if (l.entry.is_dir() || !(l.entry.st.st_mode & S_IWUSR)) return dos_err::kAccessDenied;
    // With a min_age of 10 at time 1000, a file changed at 991 is refused and one changed at 990
    // is deleted.
    if (min_age > 0 && l.entry.st.st_mtime > ::time(nullptr) - min_age) return dos_err::kAccessDenied;
    if (int r = writable_dir(l.parent)) return r;
    if (unlink(l.host().c_str()) != 0) return from_errno(errno, dos_err::kFileNotFound);
    return 0;
  });
}

}  // namespace

int dos_delete(const char* path) { return delete_file(path, 0); }

int dos_delete_stale(const char* path) {
  // A save writes a few kilobytes and renames them at once.
  constexpr time_t kStaleAfterSeconds = 10;
  return delete_file(path, kStaleAfterSeconds);
}

int dos_rename(const char* old_path, const char* new_path) {
  Forget forget;  // the names of the directories may change
  return guarded(drive_of(old_path), [&] {
    DosPath from, to;
    if (int r = parse(old_path, false, &from)) return r;
    // "File not found" would point at the old name, so an invalid new name is answered as "access
    // denied".
    if (int r = parse(new_path, false, &to)) return r == dos_err::kFileNotFound ? dos_err::kAccessDenied : r;
    if (from.drive != to.drive) return dos_err::kNotSameDevice;
    Located a, b;
    if (int r = locate(from, &a)) return r;
    if (!a.found || a.is_root) return dos_err::kFileNotFound;
    if (int r = locate(to, &b)) return r;
    if (b.is_root || b.found) return dos_err::kAccessDenied;  // DOS never replaces
    // A directory may change its name but not its parent; files may move within the drive.
    if (a.entry.is_dir() && a.parent != b.parent) return dos_err::kAccessDenied;
    if (int r = writable_dir(a.parent)) return r;
    if (int r = writable_dir(b.parent)) return r;
    std::string target;
    if (int r = new_host_name(b, &target)) return r;
    // The host tests and renames in one step here, so a file that took the name since
    // new_host_name() looked is not overwritten.
    if (renameat2(AT_FDCWD, a.host().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return from_errno(errno, dos_err::kFileNotFound);
    // Filesystems without no-replace renames: a hard link cannot replace.
    if (!a.entry.is_dir()) {
      if (link(a.host().c_str(), target.c_str()) != 0) return from_errno(errno, dos_err::kFileNotFound);
      unlink(a.host().c_str());
      return 0;
    }
    struct stat st {};
    // A directory cannot be hard-linked, so this branch looks for the target first and then uses a
    // plain rename.
    if (lstat(target.c_str(), &st) == 0) return dos_err::kAccessDenied;
    if (rename(a.host().c_str(), target.c_str()) != 0) return from_errno(errno, dos_err::kFileNotFound);
    return 0;
  });
}

int dos_get_attributes(const char* path, uint8_t* attributes) {
  return guarded(drive_of(path), [&] {
    DosPath p;
    if (int r = parse(path, false, &p)) return r;
    Located l;
    if (int r = locate(p, &l)) return r;
    if (!l.found) return dos_err::kFileNotFound;
    *attributes = attributes_of(l.host(), l.entry);
    return 0;
  });
}

int dos_set_attributes(const char* path, uint8_t attributes) {
  return guarded(drive_of(path), [&] {
    DosPath p;
    if (int r = parse(path, false, &p)) return r;
    Located l;
    if (int r = locate(p, &l)) return r;
    if (!l.found || l.is_root) return dos_err::kFileNotFound;
    // The directory bit is accepted when the entry is a directory, so attributes that were read
    // can be written back; the volume bit is refused for both kinds.
    if (attributes & (dos_attr::kVolume | dos_attr::kDirectory)) {
      if ((attributes & dos_attr::kVolume) || !l.entry.is_dir()) return dos_err::kAccessDenied;
    }
    if (int r = writable_dir(l.parent)) return r;
    std::string host = l.host();
    // A file's read-only bit is its write permission, not stored.
    uint8_t kept = l.entry.is_dir() ? dos_attr::kStored : 0x26;
    // For a file 26h is archive, system and hidden. Setting 21h stores 20h, and the 01h takes away
    // write permission further down.
    uint8_t bits = static_cast<uint8_t>(attributes & kept);
    if (hostfs::write_attrib_xattr(host, bits) != 0) {
      if (errno != ENOTSUP) return from_errno(errno, dos_err::kFileNotFound);
      // Without extended attributes only the derived bits can stand.
      uint8_t now = attributes_of(host, l.entry);
      // Where nothing can be stored, a request succeeds only if it matches what would be derived
      // anyway. A file A.TXT shows the archive bit by default, so 20h is accepted while 00h and
      // 22h are refused.
      if ((now & kept & ~dos_attr::kReadOnly) != (bits & ~dos_attr::kReadOnly)) return dos_err::kAccessDenied;
    }
    if (!l.entry.is_dir()) {
      mode_t mode = l.entry.st.st_mode & 07777;
      // Read-only removes write permission for everyone, but taking it off gives it back to the
      // owner alone: 0664 becomes 0444 and then 0644.
      mode = (attributes & dos_attr::kReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
      if (chmod(host.c_str(), mode) != 0) return from_errno(errno, dos_err::kFileNotFound);
    }
    return 0;
  });
}

// --- Handles ---

namespace {

// Where a file is to be created at path: refused for the root, volume or
// directory attributes, an existing file when must_be_new, one that is a
// directory or read-only, or a directory that may not be written; *host
// is the existing file's name or a new one.
int place_file(const char* path, uint8_t attributes, bool must_be_new, DosPath* p, Located* l, std::string* host) {
  if (int r = locate_path(path, p, l)) return r;
  if (l->is_root) return dos_err::kAccessDenied;
  if (attributes & (dos_attr::kVolume | dos_attr::kDirectory)) return dos_err::kAccessDenied;
  if (l->found) {
    if (must_be_new) return dos_err::kFileExists;
    if (l->entry.is_dir() || !(l->entry.st.st_mode & S_IWUSR)) return dos_err::kAccessDenied;
  }
  if (int r = writable_dir(l->parent)) return r;
  if (l->found) {
    *host = l->host();
    return 0;
  }
  return new_host_name(*l, host);
}

int create_file(const char* path, uint8_t attributes, bool must_be_new, int* handle) {
  DosPath p;
  Located l;
  OpenFile f;
  if (int r = place_file(path, attributes, must_be_new, &p, &l, &f.host)) return r;
  f.drive = p.drive;
  // An existing file is emptied in place and keeps its mode. For a new one O_EXCL and O_NOFOLLOW
  // make the open fail if anything, a link included, has taken the name since it was looked up.
  f.fd = l.found ? open(f.host.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)
                 : open(f.host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (f.fd < 0) return from_errno(errno, dos_err::kPathNotFound);
  // The result is not checked: a host without extended attributes still gets its file. 06h lets
  // hidden and system through; read-only waits for dos_close().
  hostfs::write_attrib_xattr(f.host, static_cast<uint8_t>(dos_attr::kArchive | (attributes & 0x06)));
  f.make_read_only = attributes & dos_attr::kReadOnly;
  f.written = true;
  return new_handle(std::move(f), handle);
}

}  // namespace

int dos_create(const char* path, uint8_t attributes, int* handle) {
  Forget forget;
  return guarded(drive_of(path), [&] { return create_file(path, attributes, false, handle); });
}

int dos_create_new(const char* path, uint8_t attributes, int* handle) {
  Forget forget;
  return guarded(drive_of(path), [&] { return create_file(path, attributes, true, handle); });
}

// Unlike dos_create(), an existing file is not truncated here: the data goes to the WholeFile, and
// the name changes over in dos_close(). The old file's mode is carried across, because the new
// file takes its place.
int dos_create_whole(const char* path, uint8_t attributes, int* handle, bool flush) {
  Forget forget;
  return guarded(drive_of(path), [&] {
    DosPath p;
    Located l;
    OpenFile f;
    if (int r = place_file(path, attributes, false, &p, &l, &f.host)) return r;
    f.drive = p.drive;
    f.whole = std::make_unique<WholeFile>(f.host, flush);
    if (!f.whole->open(nullptr) || (l.found && !f.whole->set_mode(l.entry.st.st_mode & 07777, nullptr)))
      return from_errno(errno, dos_err::kPathNotFound);
    f.fd = f.whole->fd();
    f.whole_attributes = static_cast<uint8_t>(dos_attr::kArchive | (attributes & 0x06));
    f.make_read_only = attributes & dos_attr::kReadOnly;
    return new_handle(std::move(f), handle);
  });
}

int dos_open(const char* path, int mode, int* handle) {
  return guarded(drive_of(path), [&] {
    DosPath p;
    if (int r = parse(path, false, &p)) return r;
    // The low three bits are the access mode; the sharing bits above them are ignored.
    int access = mode & 7;
    if (access > kOpenReadWrite) return dos_err::kInvalidAccess;
    Located l;
    if (int r = locate(p, &l)) return r;
    if (!l.found) return dos_err::kFileNotFound;
    if (l.entry.is_dir()) return dos_err::kAccessDenied;
    OpenFile f;
    f.drive = p.drive;
    f.host = l.host();
    if (access != kOpenRead) {
      if (!(l.entry.st.st_mode & S_IWUSR)) return dos_err::kAccessDenied;
      // Opening for writing also needs a writable directory, so that a read-only directory acts
      // like a write-protected disk at once and not only at the first write.
      if (int r = writable_dir(l.parent)) return r;
    }
    int flags = access == kOpenRead ? O_RDONLY : access == kOpenWrite ? O_WRONLY : O_RDWR;
    f.fd = open(f.host.c_str(), flags | O_CLOEXEC);
    if (f.fd < 0) return from_errno(errno, dos_err::kFileNotFound);
    return new_handle(std::move(f), handle);
  });
}

int dos_read(int handle, void* buffer, size_t count, size_t* done) {
  OpenFile* f = file_of(handle);
  *done = 0;
  if (!f) return dos_err::kInvalidHandle;
  // The count lives outside the operation, so a retry continues where the error struck: after 300
  // of 512 bytes it asks for the other 212. Reaching the end of the file is success with a smaller
  // count.
  return guarded(f->drive, [&] {
    auto* p = static_cast<char*>(buffer);
    while (*done < count) {
      ssize_t n = ::read(f->fd, p + *done, count - *done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EIO ? kCritReadFault : from_errno(errno, dos_err::kAccessDenied);
      }
      if (n == 0) break;
      *done += static_cast<size_t>(n);
    }
    return 0;
  });
}

int dos_write(int handle, const void* buffer, size_t count, size_t* done) {
  OpenFile* f = file_of(handle);
  *done = 0;
  if (!f) return dos_err::kInvalidHandle;
  return guarded(f->drive, [&] {
    const auto* p = static_cast<const char*>(buffer);
    while (*done < count) {
      ssize_t n = ::write(f->fd, p + *done, count - *done);
      if (n < 0) {
        if (errno == EINTR) continue;
        // A full disk is reported as success with fewer bytes, so callers must compare the count
        // with what they asked for. The failure is remembered, and a file created whole is then
        // not given its name.
        if (errno == ENOSPC || errno == EFBIG) {  // DOS: fewer bytes written
          f->write_failed = true;
          break;
        }
        f->write_failed = true;
        return from_errno(errno, dos_err::kAccessDenied);
      }
      *done += static_cast<size_t>(n);
      f->written = true;
    }
    // Writing zero bytes sets the file's size to the current position: after a seek to 100 the
    // file is 100 bytes long, cut or extended as needed.
    if (count == 0 && ftruncate(f->fd, lseek(f->fd, 0, SEEK_CUR)) == 0) f->written = true;  // DOS truncates here
    return 0;
  });
}

int dos_seek(int handle, int64_t offset, int whence, int64_t* position) {
  OpenFile* f = file_of(handle);
  if (!f) return dos_err::kInvalidHandle;
  int w = whence == kSeekSet ? SEEK_SET : whence == kSeekCurrent ? SEEK_CUR : whence == kSeekEnd ? SEEK_END : -1;
  if (w < 0) return dos_err::kInvalidFunction;
  off_t r = lseek(f->fd, static_cast<off_t>(offset), w);
  // A position before the start of the file is refused by lseek() and leaves the file pointer
  // where it was.
  if (r < 0) return dos_err::kInvalidFunction;
  if (position) *position = r;
  return 0;
}

int dos_close(int handle) {
  OpenFile* f = file_of(handle);
  if (!f) return dos_err::kInvalidHandle;
  // The slot is emptied before anything can fail, so the handle is gone whatever this call returns
  // and must not be closed a second time.
  OpenFile file = std::move(*f);
  module().files[static_cast<size_t>(handle - kFirstHandle)].reset();
  int result = 0;
  // Writes made after dos_set_file_time() have moved the time again, so the requested stamp is set
  // once more while the descriptor is open. The access time is left alone.
  if (file.stamp_set) {
    timespec times[2] = {{0, UTIME_OMIT}, time_of(file.stamp)};
    futimens(file.fd, times);
  }
  if (file.written && !file.whole) {
    // Written files get the archive bit, as DOS gives them.
    auto bits = hostfs::read_attrib_xattr(file.host);
    // With no stored attributes there is nothing to do: attributes_of() already reports the
    // archive bit for such a file.
    if (bits && !(*bits & dos_attr::kArchive)) hostfs::write_attrib_xattr(file.host, *bits | dos_attr::kArchive);
  }
  if (file.make_read_only) {
    struct stat st {};
    // Done only now, so that the file stayed writable on the host while it was being filled; 0644
    // becomes 0444.
    if (fstat(file.fd, &st) == 0) fchmod(file.fd, st.st_mode & 07555);
  }
  if (file.whole) {
    // Named now, whole and flushed, or not at all.
    if (file.write_failed) return dos_err::kAccessDenied;
    Forget forget;
    if (!file.whole->publish_over(nullptr)) return errno == EIO ? dos_err::kGeneralFailure : dos_err::kAccessDenied;
    // Has to follow the publishing, since only then does the path lead to the new file.
    hostfs::write_attrib_xattr(file.host, file.whole_attributes);
    return 0;
  }
  // The host may report a late write error at this point. The handler is not asked, because the
  // descriptor cannot be used for a retry.
  if (close(file.fd) != 0) result = errno == EIO ? dos_err::kGeneralFailure : dos_err::kAccessDenied;
  return result;
}

int dos_get_file_time(int handle, DosDateTime* stamp) {
  OpenFile* f = file_of(handle);
  if (!f) return dos_err::kInvalidHandle;
  // A stamp that was set is returned exactly as given, even if later writes have changed the
  // host's time.
  if (f->stamp_set) {
    *stamp = f->stamp;
    return 0;
  }
  struct stat st {};
  if (fstat(f->fd, &st) != 0) return dos_err::kAccessDenied;
  *stamp = stamp_of(st.st_mtime);
  return 0;
}

int dos_set_file_time(int handle, DosDateTime stamp) {
  OpenFile* f = file_of(handle);
  if (!f) return dos_err::kInvalidHandle;
  timespec times[2] = {{0, UTIME_OMIT}, time_of(stamp)};
  if (futimens(f->fd, times) != 0) return from_errno(errno, dos_err::kAccessDenied);
  f->stamp = stamp;
  f->stamp_set = true;
  return 0;
}

// --- Find first / next ---

struct FindState {
  // The complete result, gathered by dos_find_first(). Files created or deleted during the search
  // do not change it, and copies of a FindData share one position in it.
  std::vector<FindData> matches;
  size_t next = 0;
};

namespace {

int fill_next(FindData* data) {
  auto st = data->state;
  if (!st || st->next >= st->matches.size()) return dos_err::kNoMoreFiles;
  const FindData& m = st->matches[st->next++];
  // Copied field by field: the stored matches carry no state of their own, so assigning the whole
  // struct would drop the list and end the search.
  data->attribute = m.attribute;
  data->stamp = m.stamp;
  data->size = m.size;
  data->name = m.name;
  return 0;
}

FindData match_of(const std::string& name, uint8_t attribute, const struct stat& st) {
  FindData d;
  d.attribute = attribute;
  d.stamp = stamp_of(st.st_mtime);
  // DOS sizes have 32 bits, so a larger file shows the highest value and not a wrapped one;
  // directories show 0.
  d.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
  std::snprintf(d.name.data(), d.name.size(), "%s", name.c_str());
  return d;
}

// The volume label shown as a file name: 8 bytes, a dot, the rest.
std::string label_as_name(const std::string& label) {
  // Gives the label the 8 + 3 form the wildcard match works on: "BACKUP  001" becomes
  // "BACKUP.001".
  if (label.size() <= 8) return label;
  std::string base = label.substr(0, 8), ext = label.substr(8);
  base.erase(base.find_last_not_of(' ') + 1);
  return base + "." + ext;
}

}  // namespace

int dos_find_first(const char* pattern, uint8_t attributes, FindData* data) {
  // Dropped first, so that after a failed search dos_find_next() answers "no more files" and does
  // not continue an older one.
  data->state.reset();
  return guarded(drive_of(pattern), [&] {
    DosPath p;
    if (int r = parse(pattern, true, &p)) return r;
    // A path that names the root or ends in a separator has no name to search for.
    if (p.parts.empty() || p.trailing_separator) return dos_err::kNoMoreFiles;
    std::string mask = p.parts.back();
    DosPath dir = p;
    dir.parts.pop_back();
    Located l;
    if (int r = locate(dir, &l)) return r;
    if (!l.found || !l.entry.is_dir()) return dos_err::kPathNotFound;
    std::string host_dir = l.host();
    auto state = std::make_shared<FindState>();
    // The volume bit turns the call into a search for the label alone: files are not listed,
    // whatever other bits are set. Labels are found only in the root.
    if (attributes & dos_attr::kVolume) {
      if (l.is_root) {
        std::string label = hostfs::read_volume_label(l.root);
        std::string name = label_as_name(label);
        if (!label.empty() && dos_wildcard_match(mask.c_str(), name.c_str()))
          state->matches.push_back(match_of(name, dos_attr::kVolume, l.entry.st));
      }
    } else {
      if ((attributes & dos_attr::kDirectory) && !l.is_root) {
        struct stat parent {};
        stat((host_dir + "/..").c_str(), &parent);
        if (dos_wildcard_match(mask.c_str(), "."))
          state->matches.push_back(match_of(".", dos_attr::kDirectory, l.entry.st));
        if (dos_wildcard_match(mask.c_str(), ".."))
          state->matches.push_back(match_of("..", dos_attr::kDirectory, parent));
      }
      std::vector<hostfs::Entry> entries;
      if (hostfs::list_directory(l.root, host_dir, &entries) != 0)
        return errno == EIO ? kCritReadFault : dos_err::kPathNotFound;
      const uint8_t special = dos_attr::kHidden | dos_attr::kSystem | dos_attr::kDirectory;
      for (auto& e : entries) {
        if (!dos_wildcard_match(mask.c_str(), e.dos.c_str())) continue;
        if (hostfs::stat_entry(host_dir, &e) != 0) continue;
        uint8_t a = attributes_of(host_dir + "/" + e.host, e);
        // Hidden, system and directory entries appear only when asked for. With 02h requested, a
        // file that is hidden and system leaves 06h & ~02h = 04h and is skipped. Read-only and
        // archive never exclude a file.
        if ((a & special) & ~attributes) continue;
        state->matches.push_back(match_of(e.dos, a, e.st));
      }
    }
    data->state = state;
    return fill_next(data);
  });
}

int dos_find_next(FindData* data) { return fill_next(data); }

// --- Volume label ---

int dos_get_volume_label(int drive, char* out) {
  int d = drive == 0 ? dos().default_drive : drive - 1;
  // Emptied before the checks, so the caller has a valid string on failure too. The buffer must
  // take 12 bytes: 11 for the label and the closing zero.
  out[0] = 0;
  if (d < 0 || d >= dos_drive_count()) return dos_err::kInvalidDrive;
  return guarded(d, [&] {
    std::string root;
    if (int r = drive_root(d, &root)) return r;
    std::string label = hostfs::read_volume_label(root);
    std::snprintf(out, 12, "%s", label.c_str());
    return 0;
  });
}

int dos_set_volume_label(int drive, const char* label) {
  int d = drive == 0 ? dos().default_drive : drive - 1;
  if (d < 0 || d >= dos_drive_count()) return dos_err::kInvalidDrive;
  std::string text(label ? label : "");
  sjis::upcase_ascii(text);
  // The cut comes before the trim, so a blank that ends up last is removed as well. "data disk
  // 0123" becomes "DATA DISK 0". A null label counts as empty, which is what dos_fcb_delete()
  // passes to remove the label.
  if (text.size() > 11) text.resize(11);
  text.erase(text.find_last_not_of(' ') + 1);
  return guarded(d, [&] {
    std::string root;
    if (int r = drive_root(d, &root)) return r;
    if (int r = writable_dir(root)) return r;
    if (hostfs::write_volume_label(root, text) != 0) return from_errno(errno, dos_err::kAccessDenied);
    return 0;
  });
}

// --- FCB calls ---

uint8_t dos_fcb_create(Fcb& fcb) {
  int drive = fcb_drive(fcb);
  // FFh in the first byte marks an extended FCB, with the attribute in byte 6 and the name at byte
  // 8 in place of byte 1. With the volume attribute the call makes a label, and only when the disk
  // has none yet.
  if (fcb[0] == 0xFF && fcb[6] == dos_attr::kVolume) {
    std::string label(reinterpret_cast<const char*>(&fcb[8]), 11);
    label.erase(label.find_last_not_of(' ') + 1);
    char now[12];
    if (label.empty() || dos_get_volume_label(drive + 1, now) != 0 || now[0] != 0) return 0xFF;
    return dos_set_volume_label(drive + 1, label.c_str()) == 0 ? 0x00 : 0xFF;
  }
  std::string path = std::string(1, static_cast<char>('A' + drive)) + ":" + fcb_name(&fcb[fcb[0] == 0xFF ? 8 : 1]);
  int handle = 0;
  // Only an extended FCB carries an attribute, so a plain one creates with 0. The file is closed
  // at once, and no handle stays with the FCB.
  if (dos_create(path.c_str(), fcb[0] == 0xFF ? fcb[6] : 0, &handle) != 0) return 0xFF;
  return dos_close(handle) == 0 ? 0x00 : 0xFF;
}

// dos_fcb_create() has already closed its file, so there is nothing to release.
uint8_t dos_fcb_close(Fcb&) { return 0x00; }

uint8_t dos_fcb_delete(Fcb& fcb) {
  int drive = fcb_drive(fcb);
  bool extended = fcb[0] == 0xFF;
  if (extended && fcb[6] == dos_attr::kVolume) {
    char now[12];
    if (dos_get_volume_label(drive + 1, now) != 0 || now[0] == 0) return 0xFF;
    return dos_set_volume_label(drive + 1, "") == 0 ? 0x00 : 0xFF;
  }
  std::string prefix = std::string(1, static_cast<char>('A' + drive)) + ":";
  std::string mask = prefix + fcb_name(&fcb[extended ? 8 : 1]);
  FindData f;
  std::vector<std::string> names;
  // 06h lets an extended FCB reach hidden and system files; the directory bit is masked out, so
  // directories are never matched.
  for (int r = dos_find_first(mask.c_str(), extended ? (fcb[6] & 0x06) : 0, &f); r == 0; r = dos_find_next(&f))
    names.emplace_back(f.name.data());
  int deleted = 0;
  for (const auto& n : names)
    if (dos_delete((prefix + n).c_str()) == 0) ++deleted;
  // One deleted file is enough for success: of three matches with one read-only, two go and the
  // answer is 00h.
  return deleted ? 0x00 : 0xFF;
}

uint8_t dos_fcb_rename(Fcb& fcb) {
  int drive = fcb_drive(fcb);
  bool extended = fcb[0] == 0xFF;
  // The extended header is 7 bytes long. Past it the layout is the same, with the old name at 1
  // and the new one at 17, so these are bytes 8 and 24 of an extended FCB.
  const uint8_t* base = &fcb[extended ? 7 : 0];
  std::string from = fcb_name(base + 1), to = fcb_name(base + 17);
  if (extended && fcb[6] == dos_attr::kVolume) {
    char now[12];
    // Renaming a label needs an existing one; the old name in the FCB is not compared with it.
    if (to.empty() || dos_get_volume_label(drive + 1, now) != 0 || now[0] == 0) return 0xFF;
    std::string label(reinterpret_cast<const char*>(base + 17), 11);
    return dos_set_volume_label(drive + 1, label.c_str()) == 0 ? 0x00 : 0xFF;
  }
  if (from.empty() || to.empty()) return 0xFF;
  std::string prefix = std::string(1, static_cast<char>('A' + drive)) + ":";
  return dos_rename((prefix + from).c_str(), (prefix + to).c_str()) == 0 ? 0x00 : 0xFF;
}

// Moves a file over another on the same drive. Unlike dos_rename() the target may exist, as long
// as it is a file and not read-only.
int dos_replace_file(const char* source_path, const char* target_path) {
  Forget forget;  // the names of the directories may change
  return guarded(drive_of(target_path), [&] {
    DosPath from, to;
    if (int r = parse(source_path, false, &from)) return r;
    if (int r = parse(target_path, false, &to)) return r;
    if (from.drive != to.drive) return dos_err::kNotSameDevice;
    Located a, b;
    if (int r = locate(from, &a)) return r;
    if (!a.found || a.is_root || a.entry.is_dir()) return dos_err::kFileNotFound;
    if (int r = locate(to, &b)) return r;
    if (b.is_root || (b.found && (b.entry.is_dir() || !(b.entry.st.st_mode & S_IWUSR)))) return dos_err::kAccessDenied;
    if (int r = writable_dir(b.parent)) return r;
    std::string target;
    if (b.found)
      target = b.host();
    else if (int r = new_host_name(b, &target))
      return r;
    // rename() puts the source in place in one step, so the target name leads to either the old
    // file or the new one. An existing target keeps its host spelling, because its own host name
    // is used.
    if (rename(a.host().c_str(), target.c_str()) != 0) return from_errno(errno, dos_err::kFileNotFound);
    return 0;
  });
}

// False both when the variable is unset and when its text has no exact Shift-JIS form; value is
// left untouched then.
bool dos_getenv(const char* name, std::string* value) {
  const char* v = std::getenv(name);
  if (!v) return false;
  auto sj = utf8_to_sjis_strict(v);
  if (!sj) return false;
  *value = *sj;
  return true;
}

// --- Mapping ---

int dos_host_path(const char* dos_path, bool for_create, std::string* host_path) {
  DosPath p;
  if (int r = parse(dos_path, false, &p)) return r;
  Located l;
  // With for_create a missing file still gets a host path, provided its directory exists and the
  // name is free on the host. Whether the directory may be written is not tested.
  if (int r = locate(p, &l)) return unguarded(r);
  if (l.found) {
    *host_path = l.host();
    return 0;
  }
  if (!for_create) return dos_err::kFileNotFound;
  return new_host_name(l, host_path);
}

int dos_list_host_directory(const std::string& host_directory, std::vector<HostName>* names) {
  names->clear();
  auto real = hostfs::real_path(host_directory);
  if (!real) return dos_err::kPathNotFound;
  std::vector<hostfs::Entry> entries;
  // The directory serves as its own root here, so it need not belong to a mapped drive.
  if (hostfs::list_directory(*real, *real, &entries) != 0) return dos_err::kPathNotFound;
  for (auto& e : entries) names->push_back({e.host, e.dos});
  return 0;
}

}  // namespace pc98
