/*
 * Resolves DOS paths to host paths and asks the host about them; a path that fails to resolve
 * answers false.
 */
#include "pc98/dos_identity.h"

#include <sys/stat.h>

#include <string>
#include <thread>
#include <chrono>

#include "pc98/dos.h"

namespace pc98 {

bool dos_same_file(const char* dos_path_a, const char* dos_path_b) {
  std::string a, b;
  if (dos_host_path(dos_path_a, false, &a) != 0 || dos_host_path(dos_path_b, false, &b) != 0) return false;
  struct stat sa {}, sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  // Inode numbers are unique only within one device, so both must match.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool dos_is_link(const char* dos_path) {
  std::string host;
  if (dos_host_path(dos_path, false, &host) != 0) return false;
  struct stat st {};
  // lstat is needed here: stat would follow the link.
  return lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void idle_wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace pc98
