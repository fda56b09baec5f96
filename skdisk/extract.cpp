#include "skdisk/extract.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc98/core/unnamed_file.h"
#include "pc98/text/charset.h"
#include "skdisk/fsck.h"
#include "skdisk/manifest.h"
#include "skdisk/sha256.h"
#include "skdisk/skdisk.h"
#include "skdisk/wording.h"
#include "skfloppy/commands.h"
#include "skfloppy/volume.h"

namespace skdisk {

namespace fs = std::filesystem;

std::string safe_host_name(std::string_view sjis_name) {
  std::string name = pc98::sjis_to_utf8_lossless(sjis_name);
  for (char& c : name) {
    const auto b = static_cast<uint8_t>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) c = '_';
  }
  if (name.empty() || name.front() == '.') name.insert(name.begin(), '_');
  return name;
}

std::string output_bytes(const std::string& text, const std::optional<pc98::Utf8Style>& utf8) {
  return utf8 ? pc98::sjis_to_utf8_lossless(text, *utf8) : text + '\x1A';
}

std::optional<int64_t> label_mtime(std::string_view yymmdd) {
  const auto d = skfloppy::label_date(yymmdd);
  if (!d) return std::nullopt;
  std::tm tm{};
  tm.tm_year = d->year - 1900;
  tm.tm_mon = d->month - 1;
  tm.tm_mday = d->day;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(t);
}

namespace {

// The file's times: both mtime, or the time now.
bool set_times(int fd, std::optional<int64_t> mtime) {
  if (!mtime) return ::futimens(fd, nullptr) == 0;
  const timespec t{static_cast<time_t>(*mtime), 0};
  const std::array<timespec, 2> times = {t, t};
  return ::futimens(fd, times.data()) == 0;
}

// All of bytes to fd and its times set: false when any of it failed.
bool write_bytes(int fd, std::string_view bytes, std::optional<int64_t> mtime) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // A fresh file already has the time of writing.
  return !mtime || set_times(fd, mtime);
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

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;

// dir as a directory of its own: made when missing, refused when it is a
// symbolic link (which could lead the files anywhere) or no directory.
bool own_directory(const fs::path& dir, std::string* error) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot create the directory " + dir.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = dir.string() + (S_ISLNK(st.st_mode) ? " is a symbolic link, not followed" : " is no directory");
    return false;
  }
  return true;
}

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

}  // namespace

WholeFile::~WholeFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool WholeFile::open(std::string* error) {
  const fs::path dir = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
  fd_ = pc98::open_unnamed_file(dir.string(), 0666);
  if (fd_ >= 0) return true;
  temp_ = temp_name();
  fd_ = ::open(temp_.c_str(), kCreateFlags, 0666);
  if (fd_ >= 0) return true;
  temp_.clear();
  return fail("cannot create ", error);
}

bool WholeFile::append(std::string_view bytes, std::optional<int64_t> mtime, std::string* error) {
  if (!write_bytes(fd_, bytes, mtime)) return fail("cannot write ", error);
  return true;
}

bool WholeFile::publish_new(bool* taken, std::string* error) {
  *taken = false;
  if (temp_.empty()) {
    // Straight from no name to this one.
    if (!name_unnamed(path_, error)) {
      *taken = errno == EEXIST;
      return false;
    }
    return close_named(error);
  }
  if (!close_named(error)) return false;
  if (::link(temp_.c_str(), path_.c_str()) != 0) {
    *taken = errno == EEXIST;
    return fail("cannot create ", error);
  }
  ::unlink(temp_.c_str());
  temp_.clear();
  return true;
}

bool WholeFile::publish_over(std::string* error) {
  bool taken = false;
  if (publish_new(&taken, error)) return true;
  if (!taken) return false;
  // A name that is taken is replaced in one step: by a rename from a
  // hidden name given the file just before.
  if (temp_.empty() && !name_unnamed(temp_name(), error)) return false;
  if (!close_named(error)) return false;
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return fail("cannot create ", error);
  temp_.clear();
  return true;
}

fs::path WholeFile::temp_name() const {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  return path_.parent_path() / ("." + path_.filename().string() + ".skdisk-" + std::to_string(random()) + "-" +
                                std::to_string(counter++));
}

bool WholeFile::name_unnamed(const fs::path& name, std::string* error) {
  if (!pc98::name_unnamed_file(fd_, name.string())) return fail("cannot create ", error);
  if (name != path_) temp_ = name;
  return true;
}

bool WholeFile::close_named(std::string* error) {
  if (fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0) return true;
  const int e = errno;
  ::unlink((temp_.empty() ? path_ : temp_).c_str());
  temp_.clear();
  errno = e;
  return fail("cannot write ", error);
}

bool WholeFile::fail(const char* what, std::string* error) const {
  const int e = errno;
  *error = what + path_.string() + ": " + std::strerror(e);
  errno = e;
  return false;
}

bool write_file_replacing(const fs::path& path, std::string_view bytes, std::string* error,
                          std::optional<int64_t> mtime) {
  // A name is given to the whole file only, never through a link left
  // there; a file there that holds these bytes already (as after an
  // earlier extract) is kept.
  if (holds_already(path, bytes, mtime)) return true;
  WholeFile file(path);
  return file.open(error) && file.append(bytes, mtime, error) && file.publish_over(error);
}

bool write_file_if_new(const fs::path& path, std::string_view bytes, bool* kept, std::string* error,
                       std::optional<int64_t> mtime) {
  struct stat st {};
  *kept = ::lstat(path.c_str(), &st) == 0;
  if (*kept) return true;
  WholeFile file(path);
  if (!file.open(error) || !file.append(bytes, mtime, error)) return false;
  return file.publish_new(kept, error) || *kept;
}

bool write_all_files(ImageVolume& volume, const CodeTable& table, const WriteSettings& settings,
                     const fs::path& dir, ExtractOutcome* outcome, std::string* error) {
  const std::optional<pc98::Utf8Style>& utf8 = settings.utf8;
  const bool no_clobber = settings.no_clobber;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) {
    *error = "cannot create the directory " + dir.string();
    return false;
  }
  std::set<std::string> used;
  std::string text;
  for (int s : file_slots(volume.index())) {
    const skfloppy::LabelSlot slot(volume.index(), s);
    const std::string display = slot.display_name();
    std::string name = safe_host_name(skfloppy::dos_file_name(display));
    for (int n = 2; used.count(name); ++n) name = safe_host_name(skfloppy::dos_file_name(display)) + "~" + std::to_string(n);
    used.insert(name);
    FileRecord* record = nullptr;
    if (outcome->records) {
      record = &outcome->records->emplace_back();
      record->slot = s;
      record->name = pc98::sjis_to_utf8_lossless(display);
      record->date = pc98::sjis_to_utf8_lossless(slot.date());
    }
    std::string why;
    const bool read = volume.read_text(table, slot.name(), &text, &why, s);
    if (read) {
      if (record) record->lost = count_marks(text);
      if (utf8) text = pc98::sjis_to_utf8_lossless(text, *utf8);
      else text += '\x1A';  // as OutputBytes, without a second copy
    } else if (record) {
      record->read_error = why;
    }
    bool kept = false;
    const fs::path target = dir / name;
    const auto mtime = label_mtime(slot.date());
    if (!read || !(no_clobber ? write_file_if_new(target, text, &kept, &why, mtime)
                              : write_file_replacing(target, text, &why, mtime))) {
      if (record && read) record->error = why;
      outcome->failures.push_back(pc98::sjis_to_utf8_lossless(display) + ": " + why);
      continue;
    }
    if (record) {
      record->output = target.string();
      record->words = static_cast<int64_t>(volume.last_file_bytes() / 2);
      record->bytes = static_cast<int64_t>(text.size());
      record->sha256 = sha256_hex(text);
      if (kept) {
        // The manifest describes what the directory holds: the file kept.
        record->error = "a file of that name was already there, kept (--no-clobber)";
        if (!describe_kept(target, record, &why)) {
          record->error += ", and " + why;
          outcome->failures.push_back(pc98::sjis_to_utf8_lossless(display) + ": " + why);
          ++outcome->kept;
          continue;
        }
      }
    }
    ++(kept ? outcome->kept : outcome->files);
  }
  return true;
}

int extract_images(const std::vector<std::string>& images, const fs::path& dir, int jobs,
                   const WriteSettings& settings, const CodeTable& table, bool progress, const ManifestSink& manifest,
                   std::ostream& out, std::ostream& err) {
  // Each image's directory, named by its file name without the extension;
  // two images of the same name get "-2", "-3"...
  std::vector<fs::path> targets;
  std::set<std::string> taken;
  for (const std::string& image : images) {
    std::string stem = fs::path(image).stem().string();  // a host name already
    if (stem.empty() || stem == "." || stem == "..") stem.insert(stem.begin(), '_');
    std::string name = stem;
    for (int n = 2; taken.count(name); ++n) name = stem + "-" + std::to_string(n);
    taken.insert(name);
    targets.push_back(dir / name);
  }
  struct Result {
    int files = 0, kept = 0;
    std::vector<std::string> failures;
    std::string manifest;  // its lines, until written
    bool finished = false;
  };
  std::vector<Result> results(images.size());
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::mutex progress_lock;
  // The manifest is written in the order of the images, each image's lines
  // as soon as those of every image before it are out.
  std::mutex manifest_lock;
  size_t manifest_next = 0;
  bool manifest_ok = true;
  auto worker = [&] {
    ImageVolume volume;
    for (size_t i = next++; i < images.size(); i = next++) {
      Result& r = results[i];
      std::string error;
      ImageRecord image;
      image.path = images[i];
      std::vector<FileRecord> files;
      const bool loaded = volume.load(images[i], &error, settings.format, manifest ? &image.sha256 : nullptr);
      const bool indexed = loaded && volume.read_index();
      if (!loaded) {
        r.failures.push_back(error);
      } else if (!indexed) {
        const std::string why = volume.index_error();
        r.failures.push_back("not an SK floppy" + (why.empty() ? "" : " (cylinder 0: " + why + ")"));
      } else if (!own_directory(targets[i], &error)) {
        r.failures.push_back(error);
      } else {
        ExtractOutcome o;
        if (manifest) o.records = &files;
        if (!write_all_files(volume, table, settings, targets[i], &o, &error)) r.failures.push_back(error);
        r.files = o.files;
        r.kept = o.kept;
        r.failures.insert(r.failures.end(), o.failures.begin(), o.failures.end());
      }
      if (manifest) {
        if (loaded) {
          image.size = volume.file_size();
          image.format = format_name(volume.disk().format);
        } else if (auto sum = sha256_of_file(images[i], nullptr)) {
          image.sha256 = *sum;
          std::error_code ec;
          image.size = fs::file_size(images[i], ec);
        }
        if (indexed) {
          image.read = true;
          const skfloppy::VolumeLabel label(volume.index());
          image.volume = pc98::sjis_to_utf8_lossless(label.name());
          std::string type = label.data_type();
          while (!type.empty() && type.back() == ' ') type.pop_back();
          image.data_type = pc98::sjis_to_utf8_lossless(type);
          image.findings = check_image(volume);
        }
        // The files' own failures are in their records.
        if (!r.failures.empty() && files.empty()) image.error = r.failures.front();
        r.manifest = image_record(image);
        for (FileRecord& f : files) {
          f.image = images[i];
          r.manifest += file_record(f);
        }
        std::lock_guard<std::mutex> hold(manifest_lock);
        r.finished = true;
        while (manifest_next < results.size() && results[manifest_next].finished) {
          std::string& lines = results[manifest_next++].manifest;
          if (manifest_ok) manifest_ok = manifest(lines);
          std::string().swap(lines);
        }
      }
      const size_t n = ++done;
      if (progress) {
        std::lock_guard<std::mutex> hold(progress_lock);
        err << "\rskdisk: extract " << n << "/" << images.size() << " images" << std::flush;
      }
    }
  };
  jobs = std::clamp(jobs, 1, 64);
  jobs = static_cast<int>(std::min<size_t>(static_cast<size_t>(jobs), std::max<size_t>(images.size(), 1)));
  std::vector<std::thread> threads;
  for (int j = 1; j < jobs; ++j) threads.emplace_back(worker);
  worker();
  for (auto& t : threads) t.join();
  if (progress) err << "\n";

  int files = 0, kept = 0, failed_images = 0, failures = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    files += results[i].files;
    kept += results[i].kept;
    if (!results[i].failures.empty()) ++failed_images;
    for (const std::string& f : results[i].failures) {
      err << "skdisk: " << visible(images[i] + ": " + f) << "\n";
      ++failures;
    }
  }
  auto n = [](int count) { return static_cast<size_t>(count); };
  if (kept != 0) err << "skdisk: " << counted(n(kept), "file") << " already there, kept (--no-clobber)\n";
  out << counted(images.size(), "image") << ", " << counted(n(files), "file") << " extracted, "
      << counted(n(failures), "failure") << (failures == 0 ? "" : " in " + counted(n(failed_images), "image")) << "\n";
  return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace skdisk
