// What the DOS view of a host directory cannot tell by itself: whether two
// DOS paths are one host file (two drive letters may map one directory),
// whether a directory entry is a link, and a short idle wait for screens
// that poll the keyboard.
#pragma once

namespace pc98 {

// Both paths exist and name the same host file.
bool dos_same_file(const char* dos_path_a, const char* dos_path_b);
// The entry is a symbolic link on the host.
bool dos_is_link(const char* dos_path);
// Gives the processor away for about ms milliseconds.
void idle_wait(int ms);

}  // namespace pc98
