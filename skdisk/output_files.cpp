#include "skdisk/output_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <utility>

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

// bytes as the new file name in the folder dir_fd (a folder of this run's
// own), with its times; no flush (the folder is flushed as a whole).
bool write_staged(int dir_fd, const std::string& name, std::string_view bytes, std::optional<int64_t> mtime) {
  const int fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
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
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    const int e = errno;
    ::unlinkat(dir_fd, name.c_str(), 0);
    errno = e;
  }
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

}  // namespace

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

StagedImage::StagedImage(StagedImage&& other) noexcept
    : dir(std::move(other.dir)),
      stage(std::move(other.stage)),
      exists(other.exists),
      stage_made(other.stage_made),
      own_directory(other.own_directory),
      no_clobber(other.no_clobber),
      files(std::move(other.files)),
      stage_fd(std::exchange(other.stage_fd, -1)),
      device(other.device) {}

StagedImage& StagedImage::operator=(StagedImage&& other) noexcept {
  if (this != &other) {
    if (stage_fd >= 0) ::close(stage_fd);
    dir = std::move(other.dir);
    stage = std::move(other.stage);
    exists = other.exists;
    stage_made = other.stage_made;
    own_directory = other.own_directory;
    no_clobber = other.no_clobber;
    files = std::move(other.files);
    stage_fd = std::exchange(other.stage_fd, -1);
    device = other.device;
  }
  return *this;
}

StagedImage::~StagedImage() {
  if (stage_fd >= 0) ::close(stage_fd);
}

bool StagedImage::needs_flush() const {
  return std::any_of(files.begin(), files.end(), [](const StagedFile& f) { return !f.name.empty(); });
}

bool stage_all_files(ImageVolume& volume, const CodeTable& table, const WriteSettings& settings, const fs::path& dir,
                     ExtractOutcome* outcome, std::string* error, bool own_directory, StagedImage* staged) {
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
  *staged = StagedImage();
  staged->dir = dir;
  staged->exists = exists;
  staged->own_directory = own_directory;
  staged->no_clobber = no_clobber;
  staged->stage = exists ? staging_name(dir, "new") : staging_name(parent, dir.filename().string());
  const fs::path& stage = staged->stage;
  // Into a directory that is there, the folder is made for the first file
  // that must be written (a second extract often writes none).
  auto make_stage = [&] {
    if (staged->stage_made) return true;
    if (::mkdir(stage.c_str(), 0777) != 0) return false;
    staged->stage_made = true;
    staged->stage_fd = ::open(stage.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (staged->stage_fd < 0 || ::fstat(staged->stage_fd, &st) != 0) return false;
    staged->device = st.st_dev;
    return true;
  };
  if (!exists && !make_stage()) {
    *error = "cannot create the directory " + dir.string() + ": " + reason(errno);
    drop_staged_files(*staged);
    return false;
  }
  auto failed = [&](const std::string& display, const std::string& why) {
    outcome->failures.push_back(display + ": " + why);
  };
  std::set<std::string> used;
  // One buffer for the texts of every image a thread writes.
  thread_local std::string text;
  for (int s : file_slots(volume.index())) {
    const skfloppy::LabelSlot slot(volume.index(), s);
    const std::string display = slot.display_name();
    const std::string shown = pc98::sjis_to_utf8_lossless(display);
    std::string name = safe_host_name(skfloppy::dos_file_name(display));
    for (int n = 2; used.count(name); ++n)
      name = safe_host_name(skfloppy::dos_file_name(display)) + "~" + std::to_string(n);
    used.insert(name);
    FileRecord* record = nullptr;  // valid until the next file's record
    std::optional<size_t> record_index;
    if (outcome->records) {
      record_index = outcome->records->size();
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
      staged->files.push_back({"", record_index, shown});  // kept: nothing to name
      continue;
    }
    if (exists && !no_clobber && holds_already(target, text, mtime)) {
      ++outcome->files;
      continue;
    }
    if (!make_stage() || !write_staged(staged->stage_fd, name, text, mtime)) {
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
    staged->files.push_back({name, record_index, shown});
  }
  return true;
}

void drop_staged_files(StagedImage& staged) {
  if (staged.stage_made) remove_staging(staged.stage);
  staged.stage_made = false;
}

bool name_staged_files(StagedImage& staged, ExtractOutcome* outcome, std::string* error, std::string* sync_dir) {
  sync_dir->clear();
  const fs::path& dir = staged.dir;
  const fs::path& stage = staged.stage;
  const fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  bool moved = false;
  bool exists = staged.exists;
  if (!exists) {
    moved = pc98::rename_new(stage.string(), dir.string());
    if (!moved && errno != EEXIST && errno != ENOTEMPTY) {
      *error = "cannot create the directory " + dir.string() + ": " + reason(errno);
      drop_staged_files(staged);
      return false;
    }
    // A directory of that name that appeared meanwhile takes the files one
    // by one.
    if (!moved && !check_directory(dir, staged.own_directory, &exists, error)) {
      drop_staged_files(staged);
      return false;
    }
  }
  const bool no_clobber = staged.no_clobber;
  for (const StagedFile& f : staged.files) {
    FileRecord* record = f.record && outcome->records ? &(*outcome->records)[*f.record] : nullptr;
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
        if (record) record->error = why;
        outcome->failures.push_back(f.display + ": " + why);
        continue;
      }
    }
    if (!kept) {
      ++outcome->files;
      continue;
    }
    ++outcome->kept;
    if (record) {
      // The manifest describes what the directory holds: the file kept.
      const fs::path kept_path = record->output;
      record->error = "a file of that name was already there, kept (--no-clobber)";
      std::string why;
      if (!describe_kept(kept_path, record, &why)) {
        record->error += ", and " + why;
        outcome->failures.push_back(f.display + ": " + why);
      }
    }
  }
  if (moved) {
    staged.stage_made = false;
    *sync_dir = parent.string();
  } else if (staged.stage_made) {
    drop_staged_files(staged);
    *sync_dir = dir.string();
  }
  return true;
}

bool write_all_files(ImageVolume& volume, const CodeTable& table, const WriteSettings& settings, const fs::path& dir,
                     ExtractOutcome* outcome, std::string* error, bool own_directory) {
  StagedImage staged;
  if (!stage_all_files(volume, table, settings, dir, outcome, error, own_directory, &staged)) return false;
  // Everything reaches the disk before any of it gets its name.
  if (staged.needs_flush() && ::syncfs(staged.stage_fd) != 0) {
    *error = "cannot write " + dir.string() + ": " + reason(errno);
    drop_staged_files(staged);
    return false;
  }
  std::string sync_dir;
  if (!name_staged_files(staged, outcome, error, &sync_dir)) return false;
  if (!sync_dir.empty()) pc98::sync_directory(sync_dir);
  return true;
}

GroupCommit::GroupCommit(fs::path root, size_t max_waiting)
    : root_(std::move(root)), max_waiting_(std::max<size_t>(max_waiting, 1)) {
  namer_ = std::thread([this] { run(); });
}

GroupCommit::~GroupCommit() {
  finish();
  if (root_fd_ >= 0) ::close(root_fd_);
}

void GroupCommit::add(StagedImage staged, ExtractOutcome* outcome, Done done) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return waiting_.size() < max_waiting_; });
  if (root_fd_ < 0 && staged.needs_flush()) {
    // The root is opened once the first image is staged into it (it may
    // have been made for it); a flush through it reports a write that
    // failed before as well, as long as no one else has been told of it.
    root_fd_ = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (root_fd_ >= 0 && ::fstat(root_fd_, &st) == 0) {
      root_device_ = st.st_dev;
    } else if (root_fd_ >= 0) {
      ::close(root_fd_);
      root_fd_ = -1;
    }
  }
  waiting_.push_back({std::move(staged), outcome, std::move(done)});
  changed_.notify_all();
}

void GroupCommit::finish() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
  }
  changed_.notify_all();
  if (namer_.joinable()) namer_.join();
}

bool GroupCommit::flush(const std::vector<Waiting>& batch, int root, dev_t root_device, std::vector<bool>* flushed) {
  flushed->assign(batch.size(), false);
  bool root_needed = false;
  bool ok = true;
  int failure = 0;
  for (size_t i = 0; i < batch.size(); ++i) {
    const StagedImage& s = batch[i].staged;
    if (!s.needs_flush()) {
      (*flushed)[i] = true;
    } else if (root >= 0 && s.device == root_device) {
      root_needed = true;
    } else if (::syncfs(s.stage_fd) == 0) {
      // A folder on another file system (a mount inside the root).
      (*flushed)[i] = true;
    } else {
      ok = false;
      failure = errno;
    }
  }
  if (root_needed) {
    // A failure is reported once, and may have hit any file written since
    // the root was opened: every later batch fails too.
    if (root_error_ == 0 && ::syncfs(root) != 0) root_error_ = errno;
    for (size_t i = 0; i < batch.size(); ++i)
      if (!(*flushed)[i] && batch[i].staged.device == root_device && batch[i].staged.needs_flush())
        (*flushed)[i] = root_error_ == 0;
    if (root_error_ != 0) {
      ok = false;
      failure = root_error_;
    }
  }
  errno = failure;
  return ok;
}

void GroupCommit::run() {
  std::vector<Waiting> batch;
  std::vector<bool> flushed;
  int root = -1;
  dev_t root_device = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return !waiting_.empty() || closing_; });
      if (waiting_.empty()) return;
      batch.swap(waiting_);
      root = root_fd_;
      root_device = root_device_;
    }
    changed_.notify_all();
    flush(batch, root, root_device, &flushed);
    const int flush_error = errno;
    std::set<std::string> dirs;
    std::vector<std::pair<bool, std::string>> ends(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
      Waiting& w = batch[i];
      auto& [named, error] = ends[i];
      if (!flushed[i]) {
        error = "cannot write " + w.staged.dir.string() + ": " + reason(flush_error);
        drop_staged_files(w.staged);
        continue;
      }
      std::string sync_dir;
      named = name_staged_files(w.staged, w.outcome, &error, &sync_dir);
      if (!sync_dir.empty()) dirs.insert(sync_dir);
    }
    // The names reach the disk before anyone is told they are there.
    for (const std::string& d : dirs) pc98::sync_directory(d);
    for (size_t i = 0; i < batch.size(); ++i) batch[i].done(ends[i].first, ends[i].second);
    batch.clear();
  }
}

}  // namespace skdisk
