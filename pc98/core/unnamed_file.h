// Files written without a name (Linux O_TMPFILE) and named only once they
// are whole, so that a process killed while writing leaves nothing under
// any name.  Where the file system has no such files, or /proc/self/fd is
// missing (it names them), the caller writes a temporary file instead.
#pragma once

#include <string>

#include <sys/types.h>

namespace pc98 {

// A file without a name in directory dir, open for writing; -1 (errno set)
// when none can be made there.
int open_unnamed_file(const std::string& dir, mode_t mode);

// Gives the unnamed file open as fd the name path; fails (errno EEXIST
// among others) when path is taken.  The file may be named more than once.
bool name_unnamed_file(int fd, const std::string& path);

}  // namespace pc98
