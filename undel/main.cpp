// TXUNDEL: brings back deleted files of the SK floppy in a drive.
//   txundel DRIVE:
#include <cctype>
#include <cstring>
#include <string>

#include "codetable/code_table.h"
#include "codetable/configured_table.h"
#include "pc98/core/machine.h"
#include "pc98/dos/critical_error.h"
#include "skfloppy/disk.h"
#include "toolkit/disk_retry.h"
#include "toolkit/env.h"
#include "toolkit/message.h"
#include "undel/undelete.h"

// Sets up the drive error and retry dialogs before the settings and floppy are read, then passes
// the drive and code table to undelete_screen, whose answer becomes the exit code.
int main(int argc, char** argv) {
  pc98::boot(argc, argv);
  pc98::set_critical_error_handler(drive_error_handler);
  skfloppy::set_disk_retry_handler(disk_retry_dialog);
  env_load();
  if (argc != 2 || argv[1][0] == '\0') {
    msg_confirm("使い方: TXUNDEL ドライブ:");
    return 1;
  }
  const auto& field = env_record().code_table_file;
  CodeTable table;
  // strnlen stops at the field's size, so a name that fills it needs no terminating zero. A failed
  // load does not end the run, as the table serves only the previews.
  if (!load_configured_table(table, env_dir(), std::string_view(field.data(), strnlen(field.data(), field.size()))))
    msg_confirm("テーブルファイルがロードできません <RET>了解");
  return undelete_screen(skfloppy::drive_letter_argument(argv[1]), table);
}
