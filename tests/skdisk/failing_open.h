// A transient failure to read, provoked: the next plain open of one file
// by this process fails with an I/O error (opens with O_NONBLOCK, as
// locks take, pass).  The test binary's open replaces the C library's.
#pragma once

#include <string>

namespace skdisk_test {

void fail_next_open(const std::string& path);

}  // namespace skdisk_test
