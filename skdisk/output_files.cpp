#include "skdisk/output_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "pc98/core/host_file.h"
#include "skdisk/host_names.h"
#include "skdisk/label_time.h"
#include "skdisk/manifest.h"
#include "skdisk/sha256.h"
#include "skdisk/wording.h"
#include "skfloppy/commands.h"
#include "skfloppy/volume.h"

namespace skdisk {

namespace fs = std::filesystem;

std::string output_bytes(const std::string& text, const std::optional<pc98::Utf8Style>& utf8) {
  return utf8 ? pc98::sjis_to_utf8_lossless(text, *utf8) : text + '\x1A';
}

namespace {

// The file's times: both mtime, or the time now.
bool set_times(int fd, std::optional<int64_t> mtime) {
  if (!mtime) return ::futimens(fd, nullptr) == 0;
  const timespec t{static_cast<time_t>(*mtime), 0};
  const std::array<timespec, 2> times = {t, t};
  return ::futimens(fd, times.data()) == 0;
}

// True when path is a regular file of one link that holds exactly bytes;
// its times are then set as a fresh write would set them.
bool holds_already(const fs::path& path, std::string_view bytes, std::optional<int64_t> mtime) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
              static_cast<uint64_t>(st.st_size) == bytes.size();
  std::array<char, 1 << 16> chunk;
  for (size_t at = 0; same && at < bytes.size();) {
    const ssize_t n = ::pread(fd, chunk.data(), std::min(chunk.size(), bytes.size() - at), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    same = n > 0 && std::memcmp(chunk.data(), bytes.data() + at, static_cast<size_t>(n)) == 0;
    at += n > 0 ? static_cast<size_t>(n) : 0;
  }
  same = same && set_times(fd, mtime);
  ::close(fd);
  return same;
}

std::string reason(int e) { return std::strerror(e); }

// The size and checksum of a file kept in place of an output, read only
// when it is a regular file (a FIFO there would never end the read).
bool describe_kept(const fs::path& path, FileRecord* record, std::string* why) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "it is no regular file: no checksum";
    record->bytes = -1;
    record->sha256.clear();
    return false;
  }
  std::string error;
  const auto sum = sha256_of_file(path, &error);
  record->bytes = sum ? static_cast<int64_t>(st.st_size) : -1;
  record->sha256 = sum.value_or("");
  if (!sum) *why = "it cannot be read: " + error;
  return sum.has_value();
}

constexpr std::string_view kStagingMark = ".skdisk-";

// A hidden name in dir for a folder the files are written into first; it
// holds the writer's process id, so that a later run knows a folder left
// by one that was killed.
fs::path staging_name(const fs::path& dir, const std::string& of) {
  thread_local std::mt19937 random{std::random_device{}()};
  return dir / ("." + of + std::string(kStagingMark) + std::to_string(::getpid()) + "-" + std::to_string(random()));
}

// bytes as the new file path (in a folder of this run's own), with its
// times; no flush (the folder is flushed as a whole).
bool write_staged(const fs::path& path, std::string_view bytes, std::optional<int64_t> mtime) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    ok = n > 0;
    if (ok) bytes.remove_prefix(static_cast<size_t>(n));
  }
  ok = ok && (!mtime || set_times(fd, mtime));
  // Writeback starts now, while the next files are made: the flush that
  // comes before the names then waits for less.
  if (ok) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    const int e = errno;
    ::unlink(path.c_str());
    errno = e;
  }
  return ok;
}

// Flushes the file system that holds dir: every file written into it.
bool flush_file_system(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::syncfs(fd) == 0;
  const int e = errno;
  ::close(fd);
  errno = e;
  return ok;
}

// Removes the staging folder and whatever is left in it.
void remove_staging(const fs::path& stage) {
  if (DIR* d = ::opendir(stage.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") ::unlink((stage / name).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(stage.c_str());
}

}  // namespace

void remove_stale_staging(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<fs::path> stale;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    const size_t mark = name.find(kStagingMark);
    if (name.empty() || name.front() != '.' || mark == std::string_view::npos) continue;
    const std::string pid(name.substr(mark + kStagingMark.size(),
                                      name.find('-', mark + kStagingMark.size()) - (mark + kStagingMark.size())));
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const long owner = std::stol(pid);
    if (owner > 0 && ::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) stale.push_back(dir / e->d_name);
  }
  ::closedir(d);
  for (const fs::path& p : stale) remove_staging(p);
}

namespace {

// dir usable as the directory files go into: *exists says whether it is
// there already; a symbolic link there is refused with own.
bool check_directory(const fs::path& dir, bool own, bool* exists, std::string* error) {
  struct stat st {};
  const int got = own ? ::lstat(dir.c_str(), &st) : ::stat(dir.c_str(), &st);
  *exists = got == 0;
  if (*exists) {
    if (S_ISDIR(st.st_mode)) return true;
    *error = dir.string() + (S_ISLNK(st.st_mode) ? " is a symbolic link, not followed" : " is no directory");
    return false;
  }
  if (errno != ENOENT) {
    *error = "cannot create the directory " + dir.string() + ": " + reason(errno);
    return false;
  }
  const fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) {
    *error = "cannot create the directory " + parent.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// Whether a directory renamed in dir keeps what it holds: FUSE file
// systems are left out, as fusefat empties a FAT directory it renames.
bool directory_renames_keep_files(const fs::path& dir) {
  constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;
  struct statfs st {};
  return ::statfs(dir.c_str(), &st) != 0 || st.f_type != kFuseMagic;
}

struct Staged {
  std::string name;
  FileRecord* record = nullptr;
  std::string display;  // host text, for messages
};

}  // namespace

bool SharedFlush::flush(const fs::path& dir) {
  std::unique_lock<std::mutex> hold(lock_);
  const uint64_t mine = ++asked_;
  while (done_ < mine && error_ == 0) {
    if (running_) {
      finished_.wait(hold);
      continue;
    }
    running_ = true;
    const uint64_t covers = asked_;
    hold.unlock();
    const bool ok = flush_file_system(dir);
    const int e = errno;
    hold.lock();
    running_ = false;
    done_ = covers;
    if (!ok) error_ = e;
    finished_.notify_all();
  }
  if (error_ != 0) errno = error_;
  return error_ == 0;
}

bool write_file_replacing(const fs::path& path, std::string_view bytes, std::string* error,
                          std::optional<int64_t> mtime) {
  // A name is given to the whole file only, never through a link left
  // there; a file there that holds these bytes already (as after an
  // earlier extract) is kept.
  if (holds_already(path, bytes, mtime)) return true;
  return pc98::write_host_file(path.string(), bytes, true, nullptr, error, mtime);
}

bool write_file_if_new(const fs::path& path, std::string_view bytes, bool* kept, std::string* error,
                       std::optional<int64_t> mtime) {
  struct stat st {};
  *kept = ::lstat(path.c_str(), &st) == 0;
  if (*kept) return true;
  return pc98::write_host_file(path.string(), bytes, false, kept, error, mtime) || *kept;
}

std::string partial_name(const std::string& name) { return name + ".partial"; }

bool write_all_files(ImageVolume& volume, const CodeTable& table, const WriteSettings& settings, const fs::path& dir,
                     ExtractOutcome* outcome, std::string* error, bool own_directory, SharedFlush* shared) {
  const std::optional<pc98::Utf8Style>& utf8 = settings.utf8;
  const bool no_clobber = settings.no_clobber;
  bool exists = false;
  if (!check_directory(dir, own_directory, &exists, error)) return false;
  // What a run killed here left behind goes (extract clears its own root).
  const fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  if (exists)
    remove_stale_staging(dir);
  else if (!own_directory)
    remove_stale_staging(parent);
  // A new directory is made whole beside its name; files for one that is
  // there wait in a hidden folder inside it.
  if (!exists && !directory_renames_keep_files(parent)) {
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = "cannot create the directory " + dir.string() + ": " + reason(errno);
      return false;
    }
    if (!check_directory(dir, own_directory, &exists, error)) return false;
  }
  const fs::path stage = exists ? staging_name(dir, "new") : staging_name(parent, dir.filename().string());
  // Into a directory that is there, the folder is made for the first file
  // that must be written (a second extract often writes none).
  bool stage_made = false;
  auto make_stage = [&] {
    stage_made = stage_made || ::mkdir(stage.c_str(), 0777) == 0;
    return stage_made;
  };
  if (!exists && !make_stage()) {
    *error = "cannot create the directory " + dir.string() + ": " + reason(errno);
    return false;
  }
  auto failed = [&](const std::string& display, const std::string& why) {
    outcome->failures.push_back(display + ": " + why);
  };
  std::set<std::string> used;
  std::vector<Staged> staged;
  std::string text;
  for (int s : file_slots(volume.index())) {
    const skfloppy::LabelSlot slot(volume.index(), s);
    const std::string display = slot.display_name();
    const std::string shown = pc98::sjis_to_utf8_lossless(display);
    std::string name = safe_host_name(skfloppy::dos_file_name(display));
    for (int n = 2; used.count(name); ++n)
      name = safe_host_name(skfloppy::dos_file_name(display)) + "~" + std::to_string(n);
    used.insert(name);
    FileRecord* record = nullptr;
    if (outcome->records) {
      record = &outcome->records->emplace_back();
      record->slot = s;
      record->name = shown;
      record->date = pc98::sjis_to_utf8_lossless(slot.date());
    }
    std::string why;
    bool read = volume.read_text(table, slot.name(), &text, &why, s);
    FileDamage damage;
    if (!read) damage = volume.file_damage(s);
    bool partial = false;
    if (!read && settings.salvage && !damage.whole()) {
      std::string ignored;
      read = partial = volume.salvage_text(table, s, &text, &damage, &ignored);
      if (partial) {
        name = partial_name(name);
        outcome->partial.push_back(shown + ": " + why + " (" + counted(static_cast<size_t>(damage.sectors), "sector") +
                                   " lost, written as " + name + ")");
      }
    }
    if (record) {
      record->damage = damage;
      record->partial = partial;
    }
    if (!read) {
      if (record) record->read_error = why;
      failed(shown, why);
      continue;
    }
    if (record) record->lost = count_marks(text);
    if (utf8)
      text = pc98::sjis_to_utf8_lossless(text, *utf8);
    else
      text += '\x1A';  // as output_bytes, without a second copy
    const fs::path target = dir / name;
    const auto mtime = label_mtime(slot.date());
    if (record) {
      record->output = target.string();
      record->words = static_cast<int64_t>(partial ? volume.salvaged_words() : volume.last_file_bytes() / 2);
      record->bytes = static_cast<int64_t>(text.size());
      record->sha256 = sha256_hex(text);
    }
    struct stat st {};
    if (exists && no_clobber && ::lstat(target.c_str(), &st) == 0) {
      staged.push_back({name, record, shown});
      staged.back().name.clear();  // kept: nothing to name
      continue;
    }
    if (exists && !no_clobber && holds_already(target, text, mtime)) {
      ++outcome->files;
      continue;
    }
    if (!make_stage() || !write_staged(stage / name, text, mtime)) {
      why = "cannot create " + target.string() + ": " + reason(errno);
      if (record) {
        record->error = why;
        record->output.clear();
        record->bytes = -1;
        record->sha256.clear();
      }
      failed(shown, why);
      continue;
    }
    staged.push_back({name, record, shown});
  }

  // Everything reaches the disk before any of it gets its name.
  const bool any = std::any_of(staged.begin(), staged.end(), [](const Staged& f) { return !f.name.empty(); });
  if (any && !(shared ? shared->flush(stage) : flush_file_system(stage))) {
    const std::string why = "cannot write " + dir.string() + ": " + reason(errno);
    remove_staging(stage);
    *error = why;
    return false;
  }
  bool moved = false;
  if (!exists) {
    moved = pc98::rename_new(stage.string(), dir.string());
    if (!moved && errno != EEXIST && errno != ENOTEMPTY) {
      *error = "cannot create the directory " + dir.string() + ": " + reason(errno);
      remove_staging(stage);
      return false;
    }
    // A directory of that name that appeared meanwhile takes the files one
    // by one.
    if (!moved && !check_directory(dir, own_directory, &exists, error)) {
      remove_staging(stage);
      return false;
    }
  }
  for (const Staged& f : staged) {
    const fs::path target = dir / (f.name.empty() ? fs::path() : fs::path(f.name));
    bool kept = f.name.empty();
    if (!moved && !kept) {
      const std::string from = (stage / f.name).string();
      const bool named =
          no_clobber ? pc98::rename_new(from, target.string()) : ::rename(from.c_str(), target.c_str()) == 0;
      if (!named && no_clobber && errno == EEXIST) {
        kept = true;
      } else if (!named) {
        const std::string why = "cannot create " + target.string() + ": " + reason(errno);
        if (f.record) f.record->error = why;
        failed(f.display, why);
        continue;
      }
    }
    if (!kept) {
      ++outcome->files;
      continue;
    }
    ++outcome->kept;
    if (f.record) {
      // The manifest describes what the directory holds: the file kept.
      const fs::path kept_path = f.record->output;
      f.record->error = "a file of that name was already there, kept (--no-clobber)";
      std::string why;
      if (!describe_kept(kept_path, f.record, &why)) {
        f.record->error += ", and " + why;
        failed(f.display, why);
      }
    }
  }
  if (moved) {
    pc98::sync_directory(parent.string());
  } else if (stage_made) {
    remove_staging(stage);
    pc98::sync_directory(dir.string());
  }
  return true;
}

}  // namespace skdisk
