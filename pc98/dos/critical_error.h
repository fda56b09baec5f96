// DOS critical errors (interrupt 24h).  Where DOS would raise one (drive not
// ready, write-protected, read fault) the DOS layer asks the handler the
// program registered; its answer retries the call or lets it fail.
#pragma once

#include <cstdint>

namespace pc98 {

// DOS critical-error codes (low byte of DI).
namespace crit {
inline constexpr int kWriteProtected = 0;
inline constexpr int kUnknownUnit = 1;
inline constexpr int kNotReady = 2;
inline constexpr int kDataError = 4;
inline constexpr int kSeekError = 6;
inline constexpr int kSectorNotFound = 8;
inline constexpr int kWriteFault = 10;
inline constexpr int kReadFault = 11;
inline constexpr int kGeneralFailure = 12;
}  // namespace crit

// code: DOS critical-error code; ax: AL = drive number (0 = A:).
// Answers 1 to retry the call, 0 to fail it.
using CriticalErrorHandler = int (*)(int code, uint16_t ax);

void set_critical_error_handler(CriticalErrorHandler handler);
CriticalErrorHandler critical_error_handler();

// Raise a critical error on drive (0 = A:): true when the handler asked for
// a retry.  Without a handler the call fails (DOS's "Fail").
bool raise_critical_error(int code, int drive);

}  // namespace pc98
