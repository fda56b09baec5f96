// extract: every file of many images into a host directory, in parallel.
#include <algorithm>
#include <iostream>
#include <thread>

#include "pc98/core/tool_machine.h"
#include "skdisk/extract.h"
#include "skdisk/image_list.h"
#include "skdisk/verbs/verbs.h"

namespace skdisk {

int run_extract(Cli& cli) {
  const Options& o = cli.o();
  if (!o.out_dir) return cli.usage();
  std::vector<std::string> images = o.args;
  if (o.files_from) {
    std::string error;
    if (!read_image_list(*o.files_from, std::cin, &images, &error)) return cli.fail(error);
  }
  if (images.empty()) return cli.usage();
  if (!cli.load_table()) return kExitFailed;
  int jobs = o.jobs;
  if (jobs == 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return extract_images(images, *o.out_dir, jobs, o.utf8, cli.table(), pc98::stderr_is_terminal(), cli.out(), cli.err(),
                        o.format, o.no_clobber);
}

}  // namespace skdisk
