// Whether two DOS paths name one file: two drive letters may map onto the
// same host directory, so comparing the DOS names is not enough for a
// copier that must not overwrite its own source.
#pragma once

namespace pc98 {

// True when both paths name existing files that are the same host file.
bool dos_same_file(const char* path_a, const char* path_b);

}  // namespace pc98
