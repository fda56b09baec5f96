// TX5, the file manager for DOS drives and SK floppies.
#include <cstdio>
#include <string>

#include "pc98/core/machine.h"
#include "pc98/core/program_info.h"
#include "skfloppy/disk.h"
#include "toolkit/disk_retry.h"
#include "toolkit/screen.h"
#include "tx5/shell/dispatcher.h"
#include "tx5/shell/startup_config.h"

int main(int argc, char** argv) {
  pc98::answer_version_or_help(argc, argv);
  // Runs before boot, so a bad argument ends with a message and exit code 2 while the machine is
  // not yet started.
  if (std::string error; !tx5_take_images(argc, argv, &error)) {
    std::fprintf(stderr, "tx5: %s\nUsage: tx5 [/O] [/D] [d:] [IMAGE...]  (tx5 --help tells more)\n", error.c_str());
    return 2;
  }
  pc98::boot(argc, argv);
  // The handler and the product string must be in place before tx5_main takes over.
  skfloppy::set_disk_retry_handler(disk_retry_dialog);
  ui_set_product(kProductBasic);
  return tx5_main(argc, argv);
}
