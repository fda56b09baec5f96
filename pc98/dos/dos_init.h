// Filling the DOS part of a fresh machine state at boot, and settling the
// installation directory (TX5) of a session before TX.ENV is first read.
#pragma once

#include <string>

#include "pc98/core/drive_map.h"
#include "pc98/dos/dos_state.h"

namespace pc98 {

// Drive table from the map; default drive and its directory from the host's
// current directory (the drive whose directory holds it, longest match),
// otherwise A:\.
void init_dos_state(DosState& dos, const DriveMap& map);

// The installation directory of a new session (the DOS path TX5 holds).
// TX5 keeps its value when it names a directory that holds TX.ENV or can be
// written.  When TX5 is unset, a current directory holding TX.ENV stays the
// installation directory.  Otherwise the per-user directory user_dir takes
// its place: created when missing and reached through the directory drive
// that holds it, else through a new directory drive after the mapped ones.
// Answers the new value for TX5 ("" when TX5 stays as it is) and, when the
// user should know, a one-line note.  Needs the machine's DOS state.
std::string settle_install_dir(const char* tx5, const std::string& user_dir, std::string* note);

// The above once per process for a program that reads TX.ENV, with TX5 and
// the per-user directory of the environment: sets TX5 to the answer and
// keeps the note for the end of the run.  In-memory test machines are left
// alone.
void settle_install_dir();

}  // namespace pc98
