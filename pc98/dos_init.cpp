/*
 * Resets a DOS state to zero and fills daua from the drive map; surplus entries stay zero.
 */
#include "pc98/dos_init.h"

#include <cstring>

namespace pc98 {

void init_dos_state(DosState& dos, const DriveMap& map) {
  std::memset(&dos, 0, sizeof dos);
  for (size_t i = 0; i < map.drives.size() && i < dos.daua.size(); ++i)
    dos.daua[i] = map.drives[i].da_ua;
  dos.default_drive = 0;
  dos.initialised = 1;
}

}  // namespace pc98
