// TXCNT: counts the SK files TX5 names in SK work file 2.
#include "cnt/char_count.h"
#include "pc98/core/machine.h"
#include "pc98/dos/critical_error.h"
#include "skfloppy/disk.h"
#include "toolkit/disk_retry.h"
#include "toolkit/env.h"
#include "toolkit/message.h"

int main(int argc, char** argv) {
  pc98::boot(argc, argv);
  pc98::set_critical_error_handler(drive_error_handler);
  skfloppy::set_disk_retry_handler(disk_retry_dialog);
  env_load();
  return count_main();
}
