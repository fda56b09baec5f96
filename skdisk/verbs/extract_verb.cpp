// extract: every file of many images into a host directory, in parallel,
// and the manifest of what it wrote.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "pc98/core/host_file.h"
#include "pc98/core/tool_machine.h"
#include "skdisk/extract.h"
#include "skdisk/image_list.h"
#include "skdisk/verbs/verbs.h"

namespace skdisk {

namespace fs = std::filesystem;

namespace {

// The manifest, named only once complete and flushed: a run that fails
// or is killed leaves no manifest that looks whole, nor a part of one.
class ManifestFile {
 public:
  bool open(const fs::path& path, std::string* error) {
    file_.emplace(path.string());
    return file_->open(error);
  }
  bool write(std::string_view bytes) {
    if (!error_.empty()) return false;
    return file_->append(bytes, &error_);
  }
  bool finish(std::string* error) {
    if (error_.empty() && file_->publish_over(&error_)) return true;
    *error = "the manifest cannot be written: " + error_;
    return false;
  }

 private:
  std::optional<pc98::WholeFile> file_;
  std::string error_;  // of the first write that failed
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
  const WriteSettings settings{utf8, o.no_clobber, o.format, o.salvage};
  const int code = extract_images(images, *o.out_dir, jobs, settings, cli.table(), pc98::stderr_is_terminal(), sink,
                                  cli.out(), cli.err());
  if (o.manifest && !manifest.finish(&error)) return cli.fail(error);
  return code;
}

}  // namespace skdisk
