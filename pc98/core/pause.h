// A short pause of the host: programs that poll the keyboard BIOS in a loop
// rest between looks instead of spinning the processor.
#pragma once

namespace pc98 {

void host_pause(int milliseconds);

}  // namespace pc98
