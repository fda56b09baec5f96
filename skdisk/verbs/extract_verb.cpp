// extract: every file of many images into a host directory, in parallel,
// and the manifest of what it wrote.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "pc98/core/tool_machine.h"
#include "skdisk/extract.h"
#include "skdisk/image_list.h"
#include "skdisk/verbs/verbs.h"

namespace skdisk {

namespace fs = std::filesystem;

namespace {

// The manifest, written under a temporary name beside its own and renamed
// to it once complete: a run that fails or is killed leaves no manifest
// that looks whole.
class ManifestFile {
 public:
  ~ManifestFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  bool open(const fs::path& path, std::string* error) {
    path_ = path;
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    temp_ = dir / ("." + path.filename().string() + ".skdisk-" + std::to_string(::getpid()));
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
      *error = path.string() + ": " + std::strerror(errno);
      temp_.clear();
      return false;
    }
    return true;
  }
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        errno_ = n < 0 ? errno : ENOSPC;
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  bool finish(std::string* error) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno_ == 0) errno_ = errno;
    if (errno_ == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0) errno_ = errno;
    if (errno_ != 0) {
      *error = path_.string() + ": the manifest cannot be written: " + std::strerror(errno_);
      return false;
    }
    temp_.clear();
    return true;
  }

 private:
  fs::path path_, temp_;
  int fd_ = -1;
  int errno_ = 0;  // of the first write that failed
};

}  // namespace

int run_extract(Cli& cli) {
  const Options& o = cli.o();
  if (!o.out_dir) return cli.usage();
  std::vector<std::string> images = o.args;
  if (o.files_from) {
    std::string error;
    if (!read_image_list(*o.files_from, std::cin, &images, &error)) return cli.fail(error);
  }
  if (images.empty()) return cli.usage();
  std::optional<pc98::Utf8Style> utf8;
  if (!cli.text_form(o.utf8, &utf8)) return kExitUsage;
  if (!cli.load_table()) return kExitFailed;
  int jobs = o.jobs;
  if (jobs == 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ManifestFile manifest;
  ManifestSink sink;
  std::string error;
  if (o.manifest) {
    if (o.manifest->empty()) return cli.usage("--manifest needs a file name");
    if (!manifest.open(*o.manifest, &error)) return cli.fail(error);
    sink = [&manifest](std::string_view lines) { return manifest.write(lines); };
  }
  const int code = extract_images(images, *o.out_dir, jobs, utf8, cli.table(), pc98::stderr_is_terminal(), sink,
                                  cli.out(), cli.err(), o.format, o.no_clobber);
  if (o.manifest && !manifest.finish(&error)) return cli.fail(error);
  return code;
}

}  // namespace skdisk
