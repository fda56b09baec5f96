// skdisk mount: the floppy as a folder, served through FUSE until unmounted.
#include <filesystem>
#include <sstream>
#include <string>

#include "skdisk/mount/fuse_mount.h"
#include "skdisk/verbs/verbs.h"

namespace skdisk {

int run_mount(Cli& cli) {
  const Options& o = cli.o();
  MountSettings settings;
  std::error_code ec;
  settings.folder.image = std::filesystem::absolute(cli.image(), ec).string();
  settings.folder.table = o.table;
  settings.mount_point = o.args[1];
  settings.foreground = o.force;  // -f: foreground, as FUSE tools take it
  // -o lists: skdisk's own words, the rest for FUSE.
  for (const std::string& list : o.o_lists) {
    std::stringstream words(list);
    std::string word;
    while (std::getline(words, word, ',')) {
      if (word == "sjis")
        settings.folder.sjis = true;
      else if (word == "utf8")
        settings.folder.sjis = false;
      else if (word == "ro")
        settings.folder.read_only = true;
      else if (word == "rw")
        settings.folder.read_only = false;
      else if (word == "debug")
        settings.debug = true;
      else if (!word.empty())
        settings.fuse_options += (settings.fuse_options.empty() ? "" : ",") + word;
    }
  }
  if (!std::filesystem::is_directory(settings.mount_point, ec))
    return cli.fail(settings.mount_point + ": no such directory");
  return serve_mount(settings);
}

}  // namespace skdisk
