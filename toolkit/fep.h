// The Japanese input method: switched off around messages and on for text
// input.  On the host the input method belongs to the terminal; these calls
// switch it where that is possible and do nothing elsewhere.
#pragma once

int fep_detect();
int fep_set(int on);  // answers the previous state, 0 when unknown
// Detects the input method the first time, switches it off and remembers
// its state before; answers the kind found (0 none).
int fep_init();
void fep_off();
void fep_on();
