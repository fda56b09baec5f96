// Stand-ins for the SK operations that run other programs, used until those
// operations are linked in: each says that its program cannot be run.
#include <cstdio>

#include "toolkit/message.h"
#include "tx5/skside/sk_operations.h"

namespace {

int cannot_run(const char* program) {
  char text[80];
  std::snprintf(text, sizeof text, "プログラムの実行ができません (%s) <ESC> 中止", program);
  msg_confirm(text);
  return 0;
}

}  // namespace

__attribute__((weak)) int SkViewFile(int) { return cannot_run("TXSK2PC"); }
__attribute__((weak)) int SkEditFile(int) { return cannot_run("TXSK2PC"); }
__attribute__((weak)) int SkNewFile() { return cannot_run("TXPC2SK"); }
__attribute__((weak)) int SkConvertToDos() { return cannot_run("TXSK2PC"); }
__attribute__((weak)) int SkCopyFiles() { return cannot_run("TXSK2SK"); }
__attribute__((weak)) int SkMoveFiles() { return cannot_run("TXSK2SK"); }
__attribute__((weak)) int SkCountCharacters() { return cannot_run("TXCNT"); }
__attribute__((weak)) int SkUndelete() { return cannot_run("TXUNDEL"); }
