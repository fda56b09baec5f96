// TXENV: one form over the user-visible settings of TX.ENV.  It runs inside
// the console state of the program that started it and ends with a plain
// exit; the record is written only when the form is accepted with RET.
#pragma once

// Runs the whole program; answers the exit code (always 0).
int txenv_run();
