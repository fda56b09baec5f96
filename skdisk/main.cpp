// skdisk: SK floppy images from the shell.
#include <cerrno>
#include <clocale>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include "skdisk/skdisk.h"

namespace {

// Standard output is a terminal whose locale (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool stdout_is_utf8_terminal() {
  if (::isatty(STDOUT_FILENO) == 0) return false;
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string kept = previous ? previous : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const std::string codeset = ::nl_langinfo(CODESET);
    utf8 = codeset == "UTF-8" || codeset == "utf8";
  }
  std::setlocale(LC_CTYPE, kept.c_str());
  return utf8;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  const int code = skdisk::run(args, std::cout, std::cerr, stdout_is_utf8_terminal());
  // Run has flushed.  Standard output redirected to a file is a file this
  // run wrote (convert IN -, get NAME -): it reaches the disk before exit 0
  // says it is whole, as every file skdisk names does.
  struct stat st {};
  if (code == skdisk::kExitOk && ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
      ::fdatasync(STDOUT_FILENO) != 0 && errno != EINVAL) {
    std::cerr << "skdisk: standard output: " << std::strerror(errno) << "\n";
    return skdisk::kExitFailed;
  }
  // The close is the last chance for a write error.
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF) {
    std::cerr << "skdisk: standard output: " << std::strerror(errno) << "\n";
    return code == skdisk::kExitOk ? skdisk::kExitFailed : code;
  }
  return code;
}
