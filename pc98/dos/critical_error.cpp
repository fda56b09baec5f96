/*
 * Keeps a single handler pointer and turns its answer to a critical error into a yes-or-no on
 * retrying the call.
 */
#include "pc98/dos/critical_error.h"

namespace pc98 {

namespace {
CriticalErrorHandler g_handler = nullptr;
}

void set_critical_error_handler(CriticalErrorHandler handler) { g_handler = handler; }
CriticalErrorHandler critical_error_handler() { return g_handler; }

bool raise_critical_error(int code, int drive) {
  if (!g_handler) return false;
  return g_handler(code, static_cast<uint16_t>(drive & 0xFF)) == 1;
}

}  // namespace pc98
