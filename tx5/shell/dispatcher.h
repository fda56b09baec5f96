// TX5's start-up, its screen dispatcher and the orderly exit.
#pragma once

#include "tx5/shell/tx5_state.h"

// The whole program after the machine has booted; answers the exit status.
int tx5_main(int argc, char** argv);

// Drive selection, readiness test, then the SK side or the DOS side, until
// the drive selection answers 27 or a side answers 3 or 0x1C0D.  Used once
// in normal mode and again in target mode by copy, move and conversion.
int screen_dispatcher(ScreenOrigin origin);

// Removes the SK side's work files from the work drive: TX5 leaves none
// behind when it ends or hands over to TXMENU.
void remove_work_files();

// The list window frame around the dispatcher's screens (mask 0 erases).
void draw_list_frame(ScreenOrigin origin, uint8_t mask);
