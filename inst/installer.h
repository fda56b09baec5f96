// TXINST: copies the files directly in the source drive's current directory
// into the installation directory, after checking the target drive and its
// free space and creating the directory when needed.  A source letter with
// no drive behind it takes the suite's installed shared files instead.  The
// exit status is 1 after a failed install.
#pragma once

#include <cstdint>

inline constexpr uint64_t kInstallSpaceNeeded = 1200000;
inline constexpr int kInstallBlock = 10240;

// Free bytes of a drive (1 = A:), 0 when the query fails.  Tests put their
// own in place; nullptr brings back the DOS query.
using FreeSpaceQuery = uint64_t (*)(int drive_number);
void inst_set_free_space_query(FreeSpaceQuery query);

// Steps after the form: drive test, free space, directory, copy.  1 when
// everything was copied, 0 after the failure's own message.
int inst_install(const char* destination, const char* source);

// The screen and the form, then the install and its summary message.
// -1 when the form was left with ESC, else inst_install's answer.
int inst_run();

[[noreturn]] void txinst_main();
