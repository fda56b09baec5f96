// TXPC2SK: puts a Shift-JIS DOS text onto an SK floppy as an SK file.
//   txpc2sk DOS-PATH DRIVE: SK-NAME
#include <cstdio>
#include <string>

#include "pc2sk/pc2sk_driver.h"
#include "pc98/charset.h"
#include "pc98/critical_error.h"
#include "pc98/machine.h"
#include "pc98/unattended.h"
#include "toolkit/env.h"
#include "toolkit/message.h"

namespace {

bool g_unattended = false;

void note(const char* sjis) {
  if (!g_unattended) return;
  std::string line = "txpc2sk: " + pc98::sjis_to_utf8(sjis) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  pc98::boot_unattended(argc, argv, &g_unattended);
  pc98::set_critical_error_handler(drive_error_handler);
  env_load();
  Pc2sk converter;
  converter.note = note;
  converter.loadTable();
  return converter.run(argc, argv);
}
