// A flush of a file system that fails, provoked: the next syncfs calls of
// this process fail with an I/O error, as after a write the device lost.
// The test binary's syncfs replaces the C library's.
#pragma once

namespace skdisk_test {

// The next count calls of syncfs fail (EIO).
void fail_next_flushes(int count);

}  // namespace skdisk_test
