// skdisk: SK floppy images from the shell.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "skdisk/skdisk.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  const int code = skdisk::run(args, std::cout, std::cerr);
  // Run has flushed; the close is the last chance for a write error.
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF) {
    std::cerr << "skdisk: standard output: " << std::strerror(errno) << "\n";
    return code == skdisk::kExitOk ? skdisk::kExitFailed : code;
  }
  return code;
}
