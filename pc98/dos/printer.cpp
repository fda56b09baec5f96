/*
 * Sends each print job through a newly opened pipe or file, and repeats the whole job while the
 * critical error handler asks for another try.
 */
#include "pc98/dos/printer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc98/dos/critical_error.h"
#include "pc98/dos/dos.h"

namespace pc98 {

namespace {

std::string setting() {
  const char* v = std::getenv("PC98_PRINTER");
  return v ? std::string(v) : std::string();
}

bool send(const std::string& where, const void* data, size_t size) {
  if (!where.empty() && where[0] == '|') {
    FILE* pipe = ::popen(where.c_str() + 1, "w");
    if (!pipe) return false;
    const bool written = std::fwrite(data, 1, size, pipe) == size;
    const int status = ::pclose(pipe);
    return written && status == 0;
  }
  const std::string path = where.empty() ? std::string("PRN.TXT") : where;
  FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return false;
  const bool written = std::fwrite(data, 1, size, f) == size;
  // fclose runs even after a short write, and its result counts because buffered bytes may reach
  // the file only then.
  return std::fclose(f) == 0 && written;
}

}  // namespace

std::string prn_destination() {
  const std::string s = setting();
  return s.empty() ? std::string("PRN.TXT") : s;
}

int prn_write(const void* data, size_t size) {
  for (;;) {
    // The setting is read anew on each try.
    if (send(setting(), data, size)) return dos_err::kOk;
    if (!raise_critical_error(crit::kWriteFault, 0)) return dos_err::kGeneralFailure;
  }
}

}  // namespace pc98
