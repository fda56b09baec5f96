// TXSK2PC: converts one SK text file on an SK floppy into a DOS text file.
//   txsk2pc DRIVE SK-NAME DOS-PATH          interactive mode
//   txsk2pc DRIVE SK-NAME DOS-PATH LIMIT    quiet mode
#include <cstdio>
#include <cstring>
#include <string>

#include "pc98/core/machine.h"
#include "pc98/core/unattended.h"
#include "pc98/disk/disk_bios.h"
#include "pc98/dos/critical_error.h"
#include "sk2pc/sk2pc_driver.h"
#include "skfloppy/disk.h"
#include "toolkit/disk_retry.h"
#include "toolkit/env.h"
#include "toolkit/message.h"

namespace {

FloppyMessage screen_message(SkReadMessage message) {
  switch (message) {
    case SkReadMessage::kFileNotFound: return FloppyMessage::kFileNotFound;
    case SkReadMessage::kWriteProtected: return FloppyMessage::kWriteProtected;
    case SkReadMessage::kNoFloppy: return FloppyMessage::kNoFloppy;
    case SkReadMessage::kNotSkFloppy: break;
  }
  return FloppyMessage::kNotSkFloppy;
}

bool dialog(SkReadMessage message, uint8_t daua) {
  pc98::note_unattended(floppy_message_for(daua, screen_message(message)).c_str());
  return floppy_message_dialog(daua, screen_message(message));
}

}  // namespace

int main(int argc, char** argv) {
  // Only the three-argument run asks questions; every other run must be able
  // to go on without anyone at the keyboard.  The converter starts no other
  // program: a state of its own needs no file.
  bool unattended = false;
  if (argc == 4)
    pc98::boot(argc, argv, pc98::StateSharing::kPrivate);
  else
    pc98::boot_unattended(argc, argv, &unattended, pc98::StateSharing::kPrivate);
  pc98::set_critical_error_handler(drive_error_handler);
  skfloppy::set_disk_retry_handler(disk_retry_dialog_noted);

  env_load();
  const EnvRecord& env = env_record();
  const std::string_view table_name(env.code_table_file.data(),
                                    strnlen(env.code_table_file.data(), env.code_table_file.size()));

  SkFileReader reader(pc98::disk_bios, dialog);
  Sk2pc converter(reader);
  converter.note = pc98::note_unattended;
  converter.table_required = unattended;
  converter.never_waits = unattended;
  converter.load_table(env_dir(), table_name);
  if (!sk2pc_arguments_convert(argc)) {
    // The banner goes to the terminal once the machine has given it back.
    pc98::shutdown_machine();
    std::fputs(kSk2pcBanner, stdout);
    return 0;
  }
  return converter.run(argc, argv);
}
