/*
 * Runs a program and waits for it, with the shared index image copied to the stack first and
 * written back afterwards, even when the child could not be started.
 */
#include "tx5/shell/child_program.h"

#include <array>
#include <cstring>

#include "pc98/core/bios.h"
#include "pc98/dos/exec.h"
#include "skfloppy/disk.h"

int run_child_program(const char* program, const std::vector<std::string>& args) {
  std::array<uint8_t, skfloppy::kIndexImageBytes> kept;
  std::memcpy(kept.data(), skfloppy::shared_index_image().data(), kept.size());
  int code = -1;
  const int r = pc98::dos_exec(program, args, pc98::kExecWait, &code);
  pc98::port_out(0xA6, 0);
  std::memcpy(skfloppy::shared_index_image().data(), kept.data(), kept.size());
  return r == 0 ? code : -1;
}
