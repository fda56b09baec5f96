// Serves a FloppyFolder as a file system through FUSE's callbacks. A file opened for reading gets
// a copy of its text, while one being written lives in a Pending entry that its handles share,
// until flush or release lands it on the image. Lookups therefore try the pending entries before
// the floppy, and temporaries the floppy cannot name exist there alone. The state has no lock and
// relies on the single-threaded loop that serve_mount asks for. FUSE_USE_VERSION has to be defined
// before fuse.h is included.
#define FUSE_USE_VERSION 31
#include "skdisk/mount/fuse_mount.h"

#include <fuse.h>
#include <fuse_lowlevel.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "skdisk/skdisk.h"

namespace skdisk {

namespace {

// A file being written through the mount: its bytes until they land.  One
// entry per name, shared by every handle open on it.
struct Pending {
  // The name it lands under. It has to follow the entry's key in MountState::pending, or release
  // would look for the wrong entry.
  std::string name;
  std::string bytes;
  // Holds changes the floppy has not been given; land clears it whatever the outcome.
  bool dirty = false;
  // Raised by open_handle and lowered by do_release; while it is above 0, the landing is left to
  // flush and release.
  int handles = 0;
  // Also set by do_unlink, so that a deleted file still open does not land again when it is
  // closed.
  bool scratch = false;  // a temporary: never lands under this name
  int64_t mtime = 0;
};

// What one open call owns. It travels through FUSE as the number in fi->fh, made by open_handle
// and deleted by do_release.
struct Handle {
  std::shared_ptr<Pending> pending;  // null: a read of the floppy's text
  std::string snapshot;              // what a read-only open sees
};

struct MountState {
  FloppyFolder folder;
  std::map<std::string, std::shared_ptr<Pending>> pending;
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
};

// FUSE's context exists only during a callback, so this must not be used from serve_mount itself.
MountState& state() { return *static_cast<MountState*>(fuse_get_context()->private_data); }

// The read-only folder of what could be undeleted.
constexpr std::string_view kDeletedFolder = "/.deleted";

// "/NAME" to NAME; the only subfolder is .deleted.
bool leaf(const char* path, std::string* name) {
  // Turns away the root, an empty name and anything with a second slash.
  if (path[0] != '/' || path[1] == '\0' || std::strchr(path + 1, '/')) return false;
  *name = path + 1;
  return *name != kDeletedFolder.substr(1);
}

bool in_deleted(const char* path) {
  const std::string_view p(path);
  // The character after the folder's name must be a slash: "/.deleted2" has a 2 there and is an
  // ordinary name. The equality test comes first, so that character exists when it is looked at.
  return p == kDeletedFolder || (p.starts_with(kDeletedFolder) && p[kDeletedFolder.size()] == '/');
}

// "/.deleted/NAME" to NAME.
bool deleted_leaf(const char* path, std::string* name) {
  const std::string_view p(path);
  if (!p.starts_with(kDeletedFolder) || p.size() <= kDeletedFolder.size() + 1 || p[kDeletedFolder.size()] != '/')
    return false;
  *name = p.substr(kDeletedFolder.size() + 1);
  return name->find('/') == std::string::npos;
}

// Why a call failed goes to standard error in the foreground; a mount in
// the background has let go of the terminal (a pipeline that started it
// must end), so there it goes to the system log.
bool reasons_to_syslog = false;

// Hands result back unchanged, so callers can return the call itself. Results without words, such
// as a plain -ENOENT, are not logged.
int report(const std::string& name, int result, const std::string& reason) {
  if (result == 0 || reason.empty()) return result;
  if (reasons_to_syslog)
    syslog(LOG_WARNING, "%s: %s", name.c_str(), reason.c_str());
  else
    std::fprintf(stderr, "skdisk mount: %s: %s\n", name.c_str(), reason.c_str());
  return result;
}

int refreshed() {
  std::string reason;
  // report takes reason by reference and reads it only once refresh has returned, so the order in
  // which the arguments are evaluated does not matter.
  return report("image", state().folder.refresh(&reason), reason);
}

// Size and date come from the caller, since a pending file and one on the floppy keep them in
// different places. Needs state(), so it works only inside a callback.
void fill_file(struct stat* st, size_t size, int64_t mtime, bool writable) {
  MountState& s = state();
  st->st_mode = S_IFREG | (writable ? 0644 : 0444);
  st->st_nlink = 1;
  st->st_size = static_cast<off_t>(size);
  st->st_uid = s.uid;
  st->st_gid = s.gid;
  st->st_mtim.tv_sec = st->st_atim.tv_sec = st->st_ctim.tv_sec = static_cast<time_t>(mtime);
  st->st_blksize = 256;
  // st_blocks counts units of 512 bytes whatever st_blksize says, rounded up: 513 bytes give 2.
  st->st_blocks = static_cast<blkcnt_t>((size + 511) / 512);
}

// Tries the root, the deleted folder, a name inside it, the pending entries and last the floppy.
int do_getattr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  MountState& s = state();
  if (std::strcmp(path, "/") == 0) {
    if (const int e = refreshed()) return e;
    st->st_mode = S_IFDIR | (s.folder.read_only() ? 0555 : 0755);
    st->st_nlink = 2;
    st->st_uid = s.uid;
    st->st_gid = s.gid;
    st->st_mtim.tv_sec = st->st_ctim.tv_sec = st->st_atim.tv_sec = static_cast<time_t>(s.folder.image_mtime());
    return 0;
  }
  std::string name;
  if (path == kDeletedFolder) {
    if (const int e = refreshed()) return e;
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    st->st_uid = s.uid;
    st->st_gid = s.gid;
    st->st_mtim.tv_sec = st->st_ctim.tv_sec = st->st_atim.tv_sec = static_cast<time_t>(s.folder.image_mtime());
    return 0;
  }
  if (deleted_leaf(path, &name)) {
    if (const int e = refreshed()) return e;
    const FolderFile* f = s.folder.find_deleted(name);
    if (!f) return -ENOENT;
    fill_file(st, f->bytes.size(), f->mtime, false);
    return 0;
  }
  if (!leaf(path, &name)) return -ENOENT;
  // Asked before the floppy, because a file being written must show its size so far, and a scratch
  // file is known nowhere else.
  if (auto it = s.pending.find(name); it != s.pending.end()) {
    fill_file(st, it->second->bytes.size(), it->second->mtime, true);
    return 0;
  }
  if (const int e = refreshed()) return e;
  const FolderFile* f = s.folder.find(name);
  if (!f) return -ENOENT;
  fill_file(st, f->bytes.size(), f->mtime, !s.folder.read_only());
  return 0;
}

int do_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags flags) {
  const bool deleted = path == kDeletedFolder;
  if (std::strcmp(path, "/") != 0 && !deleted) return -ENOENT;
  if (const int e = refreshed()) return e;
  MountState& s = state();
  // Each entry comes with its attributes when the kernel asks for them:
  // ls -l is then one call, not a lookup and a getattr per file.
  const bool plus = (flags & FUSE_READDIR_PLUS) != 0;
  auto entry = [&](const std::string& name, size_t size, int64_t mtime, bool writable) {
    struct stat st {};
    fill_file(&st, size, mtime, writable);
    // Offset 0 tells FUSE that the whole listing comes in this one call, so the offset passed in
    // is not needed.
    fill(buffer, name.c_str(), &st, 0, plus ? FUSE_FILL_DIR_PLUS : fuse_fill_dir_flags{});
  };
  fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
  if (deleted) {
    for (const FolderFile& f : s.folder.deleted()) entry(f.host_name, f.bytes.size(), f.mtime, false);
    return 0;
  }
  // The view covers a whole string literal, so data() + 1 is a terminated string without the
  // slash.
  fill(buffer, kDeletedFolder.data() + 1, nullptr, 0, fuse_fill_dir_flags{});
  const bool writable = !s.folder.read_only();
  // A name that is also pending is left out here and listed once below, with the size it has
  // reached.
  for (const FolderFile& f : s.folder.files())
    if (!s.pending.count(f.host_name)) entry(f.host_name, f.bytes.size(), f.mtime, writable);
  for (const auto& [name, p] : s.pending) entry(name, p->bytes.size(), p->mtime, true);
  return 0;
}

// Finds or makes the entry for a name. start is used only for a new entry; one already there keeps
// its text, so a second writer joins the first.
std::shared_ptr<Pending> pending_for(const std::string& name, const std::string* start) {
  MountState& s = state();
  auto& p = s.pending[name];
  if (!p) {
    p = std::make_shared<Pending>();
    p->name = name;
    if (start) p->bytes = *start;
    // A name the floppy can hold is a real file even if it looks like a temporary, and will land.
    p->scratch = !FloppyFolder::sk_name_of(name) && is_scratch_name(name);
    p->mtime = ::time(nullptr);
  }
  return p;
}

// Once landed and closed, a file is served from the floppy again. Scratch entries stay, since the
// map is the only place that has them.
void forget_if_idle(const std::string& name) {
  MountState& s = state();
  auto it = s.pending.find(name);
  if (it != s.pending.end() && it->second->handles == 0 && !it->second->dirty && !it->second->scratch)
    s.pending.erase(it);
}

// Lands what was written under its name; 0 or -errno.
int land(Pending& p) {
  // Flush and release both come here for one close; the second finds nothing dirty and does no
  // work.
  if (!p.dirty || p.scratch) return 0;
  std::string reason;
  const int result = state().folder.write_file(p.name, p.bytes, &reason);
  p.dirty = false;  // a failed landing is reported once, the floppy unchanged
  return report(p.name, result, reason);
}

int open_handle(fuse_file_info* fi, std::shared_ptr<Pending> pending, std::string snapshot) {
  auto* h = new Handle{std::move(pending), std::move(snapshot)};
  // Counted here for every kind of open, so that do_release can lower it without asking how the
  // handle came about.
  if (h->pending) ++h->pending->handles;
  fi->fh = reinterpret_cast<uint64_t>(h);
  fi->direct_io = h->pending != nullptr;  // sizes change under the kernel's cache
  return 0;
}

Handle& handle_of(fuse_file_info* fi) { return *reinterpret_cast<Handle*>(fi->fh); }

int do_open(const char* path, fuse_file_info* fi) {
  std::string name;
  MountState& s = state();
  if (deleted_leaf(path, &name)) {
    if (const int e = refreshed()) return e;
    const FolderFile* f = s.folder.find_deleted(name);
    if (!f) return -ENOENT;
    // Truncating counts as writing even when the file is opened read-only.
    if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC)) return -EROFS;
    return open_handle(fi, nullptr, f->bytes);
  }
  if (!leaf(path, &name)) return -ENOENT;
  const bool writing = (fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC);
  // Even a reader joins the pending entry, and so sees text that has not landed yet.
  if (auto it = s.pending.find(name); it != s.pending.end()) {
    if (fi->flags & O_TRUNC) {
      it->second->bytes.clear();
      // Emptying is a change in itself: the file lands empty even if nothing is written
      // afterwards.
      it->second->dirty = true;
    }
    return open_handle(fi, it->second, {});
  }
  if (const int e = refreshed()) return e;
  const FolderFile* f = s.folder.find(name);
  if (!f) return -ENOENT;
  if (!writing) return open_handle(fi, nullptr, f->bytes);
  if (s.folder.read_only()) return -EROFS;
  const std::string start = (fi->flags & O_TRUNC) ? std::string() : f->bytes;
  // The entry goes under the floppy's own spelling, so that opening memo.tx for writing does not
  // start a second entry beside MEMO.TX.
  auto p = pending_for(f->host_name, &start);
  if (fi->flags & O_TRUNC) p->dirty = true;
  return open_handle(fi, p, {});
}

// A new file exists only as a pending entry until it lands. Names that can never land are refused
// now, while the caller can still be told, except for temporaries, which are held in memory.
int do_create(const char* path, mode_t, fuse_file_info* fi) {
  if (in_deleted(path)) return -EROFS;
  std::string name;
  if (!leaf(path, &name)) return -ENOENT;
  MountState& s = state();
  if (const int e = refreshed()) return e;
  if (s.folder.read_only()) return -EROFS;
  if (!FloppyFolder::sk_name_of(name) && !is_scratch_name(name))
    return report(name, -ENAMETOOLONG, "the floppy cannot hold this name (NAME.EX: up to 8 and 2 characters)");
  const FolderFile* f = s.folder.find(name);
  const std::string canonical = f ? f->host_name : name;
  // An entry already under this name is reused and emptied, so handles open on it see the new
  // text.
  auto p = pending_for(canonical, nullptr);
  p->bytes.clear();
  // Dirty from the start, so a file created and closed without a write still lands, empty.
  p->dirty = true;
  return open_handle(fi, p, {});
}

int do_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  const Handle& h = handle_of(fi);
  const std::string& bytes = h.pending ? h.pending->bytes : h.snapshot;
  // At or past the end the answer is 0 bytes, which a reader takes as the end of the file.
  if (offset < 0 || static_cast<size_t>(offset) >= bytes.size()) return 0;
  const size_t n = std::min(size, bytes.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, bytes.data() + offset, n);
  return static_cast<int>(n);
}

// A floppy holds about 1 MB: a text written beyond that cannot land anyway.
constexpr size_t kLargestText = 4u << 20;

int do_write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  Handle& h = handle_of(fi);
  if (!h.pending) return -EBADF;
  std::string& bytes = h.pending->bytes;
  // An appending write goes to the present end, which another handle may have moved.
  const size_t at = (fi->flags & O_APPEND) ? bytes.size() : static_cast<size_t>(offset);
  if (offset < 0 || at + size > kLargestText) return -EFBIG;
  // A write past the end fills the gap with zeros: 5 bytes written at 20 into a text of 10 make
  // 25, with 10 to 19 zero.
  if (bytes.size() < at + size) bytes.resize(at + size, '\0');
  std::memcpy(bytes.data() + at, buffer, size);
  h.pending->dirty = true;
  h.pending->mtime = ::time(nullptr);
  return static_cast<int>(size);
}

int do_truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (in_deleted(path)) return -EROFS;
  if (size < 0 || static_cast<size_t>(size) > kLargestText) return -EFBIG;
  // Three cases follow: an open handle changes its entry and lands later; a path with a pending
  // entry changes that; a file only on the floppy is cut and landed at once.
  if (fi && fi->fh) {
    Handle& h = handle_of(fi);
    if (!h.pending) return -EBADF;
    h.pending->bytes.resize(static_cast<size_t>(size), '\0');
    h.pending->dirty = true;
    return 0;
  }
  std::string name;
  if (!leaf(path, &name)) return -ENOENT;
  MountState& s = state();
  if (auto it = s.pending.find(name); it != s.pending.end()) {
    it->second->bytes.resize(static_cast<size_t>(size), '\0');
    it->second->dirty = true;
    // With a handle open the landing waits for its close; otherwise no later call would bring it
    // about.
    return it->second->handles ? 0 : land(*it->second);
  }
  if (const int e = refreshed()) return e;
  const FolderFile* f = s.folder.find(name);
  if (!f) return -ENOENT;
  if (s.folder.read_only()) return -EROFS;
  // Never enters the map: it only carries the text through land within this call.
  Pending p;
  p.name = f->host_name;
  p.bytes = f->bytes;
  p.bytes.resize(static_cast<size_t>(size), '\0');
  p.dirty = true;
  return land(p);
}

// Runs at every close of a descriptor, and its answer reaches the program's close(). This is where
// a full floppy or an unconvertible character is reported to the writer.
int do_flush(const char*, fuse_file_info* fi) {
  Handle& h = handle_of(fi);
  return h.pending ? land(*h.pending) : 0;
}

int do_fsync(const char* path, int, fuse_file_info* fi) { return do_flush(path, fi); }

int do_release(const char*, fuse_file_info* fi) {
  auto* h = reinterpret_cast<Handle*>(fi->fh);
  if (h->pending) {
    // Catches what was written after the last flush. FUSE ignores release's result, so an error
    // here shows only in the log.
    land(*h->pending);
    // The count falls before forget_if_idle, which keeps any entry that still has handles.
    --h->pending->handles;
    forget_if_idle(h->pending->name);
  }
  delete h;
  return 0;
}

int do_unlink(const char* path) {
  if (in_deleted(path)) return -EROFS;
  std::string name;
  if (!leaf(path, &name)) return -ENOENT;
  MountState& s = state();
  if (auto it = s.pending.find(name); it != s.pending.end()) {
    // Worked out before scratch is set below, since that would make the file look as if it had
    // never been on the floppy.
    const bool on_floppy = !it->second->scratch && s.folder.find(name);
    it->second->dirty = false;
    it->second->scratch = true;  // open handles may go on reading it
    if (it->second->handles == 0) s.pending.erase(it);
    // A file that never landed is gone with its entry; asking the floppy to remove it would answer
    // -ENOENT.
    if (!on_floppy) return 0;
  }
  if (const int e = refreshed()) return e;
  std::string reason;
  return report(name, s.folder.remove(name, &reason), reason);
}

// Three kinds of source are told apart: a file on the floppy, whose label is renamed; a text only
// pending that gets a name the floppy holds, which lands there; and one pending that gets another
// scratch name, which only changes its key.
int do_rename(const char* from_path, const char* to_path, unsigned int flags) {
  if (in_deleted(from_path) || in_deleted(to_path)) return -EROFS;
  std::string from, to;
  if (!leaf(from_path, &from) || !leaf(to_path, &to)) return -ENOENT;
  if (flags & RENAME_EXCHANGE) return -EINVAL;
  MountState& s = state();
  if (const int e = refreshed()) return e;
  if ((flags & RENAME_NOREPLACE) && (s.pending.count(to) || s.folder.find(to))) return -EEXIST;
  const bool holdable = FloppyFolder::sk_name_of(to).has_value();
  if (!holdable && !is_scratch_name(to))
    return report(to, -ENAMETOOLONG, "the floppy cannot hold this name (NAME.EX: up to 8 and 2 characters)");
  std::string reason;
  auto it = s.pending.find(from);
  // The list was refreshed above. A scratch entry hides a floppy file of the same name, so the
  // rename then concerns the entry.
  const bool on_floppy = s.folder.find(from) && (it == s.pending.end() || !it->second->scratch);
  if (it != s.pending.end()) {
    std::shared_ptr<Pending> p = it->second;
    // Changes not yet landed go first, under the old name.
    if (on_floppy) {
      // Renaming the label first would leave the unsaved text bound for a name that is gone. If
      // the landing fails, nothing is renamed.
      if (const int e = land(*p)) return e;
    } else if (holdable) {
      // A file written aside (an editor's temporary, a new file) renamed
      // onto a name the floppy holds: its text lands there, replacing
      // what the name held; still open, it lands when closed.
      p->name = to;
      p->scratch = false;
      p->dirty = true;
      // With no handle left no close will come, so the text lands now and the rename itself
      // reports a failure.
      if (p->handles == 0) {
        if (const int e = land(*p)) {
          p->name = from;
          return e;
        }
        s.pending.erase(from);
      } else {
        // Still open: the entry moves to its new key, where release will look for it by p->name.
        s.pending.erase(from);
        s.pending[to] = p;
      }
      return 0;
    } else {
      // From one temporary name to another nothing reaches the floppy.
      s.pending.erase(from);
      p->name = to;
      s.pending[to] = p;
      return 0;
    }
  }
  if (!on_floppy) return -ENOENT;
  // A label cannot carry a scratch name, so a file on the floppy cannot be renamed to one.
  if (!holdable)
    return report(to, -ENAMETOOLONG, "the floppy cannot hold this name (NAME.EX: up to 8 and 2 characters)");
  if (const int e = report(from, s.folder.rename(from, to, &reason), reason)) return e;
  // An open file follows its name.
  if (auto moved = s.pending.find(from); moved != s.pending.end()) {
    // A copy of the pointer is taken first, because erasing drops the map's own.
    std::shared_ptr<Pending> p = moved->second;
    s.pending.erase(moved);
    p->name = to;
    s.pending[to] = p;
  } else {
    s.pending.erase(to);
  }
  return 0;
}

// Times and modes are the label's: accepted and left as they are, so that
// cp -a and rsync -a do not fail.
int do_utimens(const char*, const timespec*, fuse_file_info*) { return 0; }
int do_chmod(const char*, mode_t, fuse_file_info*) { return 0; }
int do_chown(const char*, uid_t, gid_t, fuse_file_info*) { return 0; }

int do_statfs(const char*, struct statvfs* st) {
  // Block and file counts stay 0 from here on; only the unit and the name length are filled in.
  std::memset(st, 0, sizeof *st);
  st->f_bsize = st->f_frsize = 256;
  st->f_namemax = 12;
  return 0;
}

void* do_init(fuse_conn_info*, fuse_config* config) {
  // Names and sizes change with other programs' writes: the kernel keeps
  // what it was told for a second at most, and never that a name is
  // missing (a file another program adds shows at once).
  config->entry_timeout = 1;
  config->attr_timeout = 1;
  config->negative_timeout = 0;
  // fill_file sets no inode numbers, so FUSE is left to give out its own.
  config->use_ino = 0;
  // What init returns becomes private_data for the later callbacks, so the same state has to be
  // handed on.
  return fuse_get_context()->private_data;
}

fuse_operations operations() {
  // Calls not set here stay null, and FUSE answers them itself as not supported; making a folder
  // is one.
  fuse_operations ops{};
  ops.init = do_init;
  ops.getattr = do_getattr;
  ops.readdir = do_readdir;
  ops.open = do_open;
  ops.create = do_create;
  ops.read = do_read;
  ops.write = do_write;
  ops.truncate = do_truncate;
  ops.flush = do_flush;
  ops.fsync = do_fsync;
  ops.release = do_release;
  ops.unlink = do_unlink;
  ops.rename = do_rename;
  ops.utimens = do_utimens;
  ops.chmod = do_chmod;
  ops.chown = do_chown;
  ops.statfs = do_statfs;
  return ops;
}

}  // namespace

// Goes by the shape of the name alone. do_create and do_rename use it to let programs keep
// temporaries the floppy has no name for; "sedAb12Cd" matches the last rule.
bool is_scratch_name(std::string_view n) {
  if (n.empty()) return false;
  if (n.front() == '.' || n.back() == '~') return true;                  // hidden files, backups
  if (n.size() > 2 && n.front() == '#' && n.back() == '#') return true;  // an editor's auto-save
  // sed -i's temporary: "sed" and six characters.
  return n.size() == 9 && n.starts_with("sed");
}

// Reads the image once, mounts it and runs the loop until the mount ends. The state is owned here
// and lent to FUSE as a bare pointer, so it has to outlive the session.
int serve_mount(const MountSettings& settings) {
  auto state = std::make_unique<MountState>(MountState{FloppyFolder(settings.folder), {}, ::getuid(), ::getgid()});
  std::string reason;
  // Read before mounting, so that a wrong path or a foreign disk is reported on the terminal and
  // no mount appears.
  if (state->folder.refresh(&reason) != 0) {
    std::fprintf(stderr, "skdisk: %s: %s\n", settings.folder.image.c_str(), reason.c_str());
    return kExitFailed;
  }
  // FUSE's option lists split at commas; a backslash keeps one in a value.
  std::string fsname;
  for (const char c : settings.folder.image) {
    // An image named a,b.img is passed on as a\,b.img; left bare, the comma would make b.img an
    // option of its own.
    if (c == ',' || c == '\\') fsname += '\\';
    fsname += c;
  }
  std::vector<std::string> words = {"skdisk", settings.mount_point, "-s", "-ofsname=" + fsname, "-osubtype=skdisk"};
  if (settings.foreground) words.emplace_back("-f");
  if (settings.debug) words.emplace_back("-d");
  // Settled once for the life of the mount: the kernel then refuses writes even if the image
  // becomes writable later.
  if (state->folder.read_only()) words.emplace_back("-oro");
  if (!settings.fuse_options.empty()) words.push_back("-o" + settings.fuse_options);
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here on. The closing null
  // is not part of the count.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(words.size()), argv.data());
  fuse_cmdline_opts options{};
  if (fuse_parse_cmdline(&args, &options) != 0 || !options.mountpoint) return kExitUsage;
  const fuse_operations ops = operations();
  fuse* session = fuse_new(&args, &ops, sizeof ops, state.get());
  int code = kExitFailed;
  if (session && fuse_mount(session, options.mountpoint) == 0) {
    // Done before fuse_daemonize, which points the standard streams at /dev/null when it goes into
    // the background.
    if (!options.foreground) {
      openlog("skdisk mount", LOG_PID, LOG_USER);
      reasons_to_syslog = true;
    }
    // Going into the background comes after the mount, so a failed mount still gives the shell its
    // exit code.
    if (fuse_daemonize(options.foreground) == 0 && fuse_set_signal_handlers(fuse_get_session(session)) == 0) {
      // Returns 0 after an unmount, and the signal's number when a signal ended it.
      const int result = fuse_loop(session);
      fuse_remove_signal_handlers(fuse_get_session(session));
      // Ended by fusermount3 -u (0) or by SIGTERM, SIGINT, SIGHUP: a clean end.
      code = result == 0 || result == SIGTERM || result == SIGINT || result == SIGHUP ? kExitOk : kExitFailed;
    }
    fuse_unmount(session);
  }
  if (session) fuse_destroy(session);
  // fuse_parse_cmdline allocated this string and leaves it to the caller to free.
  std::free(options.mountpoint);
  fuse_opt_free_args(&args);
  return code;
}

}  // namespace skdisk
