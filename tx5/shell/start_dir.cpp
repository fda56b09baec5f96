/*
 * Remembers the default drive and its directory as one full path such as "A:\DIR", so that both
 * can be set again after other code has changed them.
 */
#include "tx5/shell/start_dir.h"

#include <cstdio>

#include "pc98/dos/dos.h"
#include "tx5/shell/tx5_state.h"

void record_start_directory() {
  Tx5State& s = tx5();
  s.start_drive = static_cast<char>('A' + pc98::dos_get_default_drive());
  char dir[68] = "";
  // DOS answers without drive and leading '\', which the format adds; an empty answer gives the
  // root, "A:\".
  pc98::dos_get_current_dir(0, dir, sizeof dir);
  std::snprintf(s.start_directory.data(), s.start_directory.size(), "%c:\\%s", s.start_drive, dir);
}

void restore_start_directory() { pc98::dos_chdir(tx5().start_directory.data()); }

void return_to_start_directory() {
  restore_start_directory();
  pc98::dos_set_default_drive(tx5().start_drive - 'A');
}
