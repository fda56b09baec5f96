#include "skdisk/extract.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc98/text/charset.h"
#include "skdisk/skdisk.h"
#include "skfloppy/commands.h"

namespace skdisk {

namespace fs = std::filesystem;

std::string safe_host_name(std::string_view sjis_name) {
  std::string name = pc98::sjis_to_utf8_lossless(sjis_name);
  for (char& c : name) {
    const auto b = static_cast<uint8_t>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) c = '_';
  }
  if (name.empty() || name == "." || name == "..") name.insert(name.begin(), '_');
  return name;
}

std::string output_bytes(const std::string& text, bool utf8) {
  return utf8 ? pc98::sjis_to_utf8_lossless(text) : text + '\x1A';
}

namespace {

// All of bytes to fd, then closed: false when any of it failed.
bool write_and_close(int fd, std::string_view bytes) {
  bool ok = true;
  while (ok && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ::close(fd) == 0 && ok;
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

}  // namespace

bool write_file_replacing(const fs::path& path, std::string_view bytes, std::string* error) {
  // A new name is created exclusively (never through a link left there);
  // a name that is taken is replaced through a temporary file.
  const int fd = ::open(path.c_str(), kCreateFlags, 0666);
  if (fd >= 0) {
    if (write_and_close(fd, bytes)) return true;
    ::unlink(path.c_str());
    *error = "cannot write " + path.string();
    return false;
  }
  if (errno != EEXIST) {
    *error = "cannot create " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".skdisk-" +
                                             std::to_string(random()) + "-" + std::to_string(counter++));
  const int temp_fd = ::open(temp.c_str(), kCreateFlags, 0666);
  if (temp_fd < 0 || !write_and_close(temp_fd, bytes)) {
    if (temp_fd >= 0) ::unlink(temp.c_str());
    *error = "cannot write " + temp.string();
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    *error = "cannot create " + path.string();
    return false;
  }
  return true;
}

bool write_file_if_new(const fs::path& path, std::string_view bytes, bool* kept, std::string* error) {
  *kept = false;
  const int fd = ::open(path.c_str(), kCreateFlags, 0666);
  if (fd < 0) {
    if (errno == EEXIST) {
      *kept = true;
      return true;
    }
    *error = "cannot create " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  if (write_and_close(fd, bytes)) return true;
  ::unlink(path.c_str());
  *error = "cannot write " + path.string();
  return false;
}

bool write_all_files(ImageVolume& volume, const CodeTable& table, bool utf8, const fs::path& dir,
                   ExtractOutcome* outcome, std::string* error, bool no_clobber) {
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
    std::string why;
    bool read = volume.read_text(table, slot.name(), &text, &why, s);
    if (read) {
      if (utf8) text = pc98::sjis_to_utf8_lossless(text);
      else text += '\x1A';  // as OutputBytes, without a second copy
    }
    bool kept = false;
    if (!read || !(no_clobber ? write_file_if_new(dir / name, text, &kept, &why)
                              : write_file_replacing(dir / name, text, &why))) {
      outcome->failures.push_back(pc98::sjis_to_utf8_lossless(display) + ": " + why);
      continue;
    }
    ++(kept ? outcome->kept : outcome->files);
  }
  return true;
}

int extract_images(const std::vector<std::string>& images, const fs::path& dir, int jobs, bool utf8,
                  const CodeTable& table, bool progress, std::ostream& out, std::ostream& err,
                  std::optional<pc98::ImageFormat> format, bool no_clobber) {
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
  };
  std::vector<Result> results(images.size());
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::mutex progress_lock;
  auto worker = [&] {
    ImageVolume volume;
    for (size_t i = next++; i < images.size(); i = next++) {
      Result& r = results[i];
      std::string error;
      if (!volume.load(images[i], &error, format)) {
        r.failures.push_back(error);
      } else if (!volume.read_index()) {
        const std::string why = volume.index_error();
        r.failures.push_back("not an SK floppy" + (why.empty() ? "" : " (cylinder 0: " + why + ")"));
      } else if (!own_directory(targets[i], &error)) {
        r.failures.push_back(error);
      } else {
        ExtractOutcome o;
        if (!write_all_files(volume, table, utf8, targets[i], &o, &error, no_clobber)) r.failures.push_back(error);
        r.files = o.files;
        r.kept = o.kept;
        r.failures.insert(r.failures.end(), o.failures.begin(), o.failures.end());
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
      err << "skdisk: " << images[i] << ": " << f << "\n";
      ++failures;
    }
  }
  if (kept != 0) err << "skdisk: " << kept << " file(s) already there, kept (--no-clobber)\n";
  out << images.size() << " images, " << files << " files extracted, " << failures << " failures in "
      << failed_images << " images\n";
  return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace skdisk
