// The drive and directory TX5 was started in, and the way back to them.
#pragma once

// Start drive letter and start directory ("A:\" or "A:\DIR") into tx5().
void record_start_directory();
// The start drive's current directory back to the start directory; the
// DOS default drive stays where it is (tool programs started from the
// drive selection).
void restore_start_directory();
// restore_start_directory, and the start drive as the default drive again
// (program exit).
void return_to_start_directory();
