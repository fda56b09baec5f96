// The kernel's side of skdisk mount: a FloppyFolder served through libfuse3.
// Files written through the mount are held in memory until they are
// flushed or closed, then land whole; names the floppy cannot hold are
// refused, except the temporaries editors and tools make beside a file
// (hidden names, NAME~, #NAME#, sed's sedXXXXXX), which stay in memory
// until they are renamed onto a name the floppy holds.
#pragma once

#include <string>
#include <vector>

#include "skdisk/mount/floppy_folder.h"

namespace skdisk {

struct MountSettings {
  FolderSettings folder;
  std::string mount_point;
  bool foreground = false;
  bool debug = false;
  // Options for FUSE itself (allow_other, ...), comma-separated.
  std::string fuse_options;
};

// Serves the folder until it is unmounted (fusermount3 -u, SIGTERM, SIGINT);
// answers the exit code.  Messages go to standard error.
int serve_mount(const MountSettings& settings);

// Whether a name is one an editor or tool makes beside a file for a while.
bool is_scratch_name(std::string_view host_name);

}  // namespace skdisk
