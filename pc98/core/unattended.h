// Start-up for a run that must never wait for a key when nobody is at a
// terminal (the converter's quiet mode, which the SK list runs for every
// preview, and scripted runs).
#pragma once

#include "pc98/core/machine.h"

namespace pc98 {

// Boots the machine.  When standard input and output are a terminal and the
// run is not headless, this is boot() and *unattended is false.  Otherwise
// the machine runs headless without a screen dump, standard input is never
// read, and every wait for a key is answered at once with ESC, which the
// suite's dialogs take as "give up"; *unattended is true.  sharing is
// boot()'s.
Machine& boot_unattended(int argc, char** argv, bool* unattended, StateSharing sharing = StateSharing::kWithChildren);

// As boot_unattended, except that a program started by a headless run that
// reads a key script (TX5 starting TXPC2SK) takes its answers from that
// script, as the run's other programs do: *unattended is false then.
Machine& boot_unattended_or_scripted(int argc, char** argv, bool* unattended);

// In an unattended run a message on the screen cannot be seen: it goes to
// standard error as "program: text" in UTF-8.  Does nothing otherwise.
void note_unattended(const char* sjis);

}  // namespace pc98
