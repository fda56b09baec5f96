// The DOS printer device (PRN) on the host.  Where the printed bytes go is a
// host setting, PC98_PRINTER:
//   unset or empty   appended to the file PRN.TXT in the directory the
//                    program was started in (works with no printer at all)
//   "|COMMAND"       COMMAND run by /bin/sh with the job on its standard input
//                    (for example "|lpr" or "|lpr -P office")
//   anything else    a file (or device such as /dev/usb/lp0) appended to
// The bytes are passed as the program wrote them (Shift-JIS, CR LF, form
// feed), one job per call, so that a pipe sees each job whole.
#pragma once

#include <cstddef>
#include <string>

namespace pc98 {

// Writes one print job; 0 on success or a DOS error code.  A failure raises
// a DOS critical error (write fault) first, so the program's handler may
// have the job sent again.
int prn_write(const void* data, size_t size);

// Where the jobs go now, as described above (for messages and tests).
std::string prn_destination();

}  // namespace pc98
