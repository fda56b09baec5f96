// TXSK2SK: copies one SK file to another SK floppy.
//   txsk2sk DRIVE: SK-NAME DRIVE:
#include <cstdio>
#include <string>

#include "pc98/charset.h"
#include "pc98/critical_error.h"
#include "pc98/machine.h"
#include "pc98/unattended.h"
#include "sk2sk/sk2sk_driver.h"
#include "toolkit/message.h"

namespace {

bool g_unattended = false;

void note(const char* sjis) {
  if (!g_unattended) return;
  std::string line = "txsk2sk: " + pc98::sjis_to_utf8(sjis) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  pc98::boot_unattended(argc, argv, &g_unattended);
  pc98::set_critical_error_handler(drive_error_handler);
  Sk2sk copier;
  copier.note = note;
  return copier.run(argc, argv);
}
