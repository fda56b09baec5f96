/*
 * Sleeps for the whole time asked, going on with the remainder after a signal.
 */
#include "pc98/core/pause.h"

#include <time.h>

namespace pc98 {

void host_pause(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec t{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {}
}

}  // namespace pc98
