// The message row: a message on row 19 with the " 了解 " marker, a beep and a
// yes/no answer, the row put back afterwards; and the DOS drive-error
// handler built on it.
#pragma once

#include <cstdint>

// 1 for yes (RET, Y, y), 0 for no (ESC, N, n).
int msg_confirm(const char* text);

// DOS critical-error handler: 1 retries the failed call, 0 fails it.
int drive_error_handler(int code, uint16_t ax);
