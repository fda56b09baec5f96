// Filling the DOS part of a fresh machine state at boot.
#pragma once

#include "pc98/core/drive_map.h"
#include "pc98/dos/dos_state.h"

namespace pc98 {

// Drive table from the map; default drive and its directory from the host's
// current directory (the drive whose directory holds it, longest match),
// otherwise A:\.
void init_dos_state(DosState& dos, const DriveMap& map);

}  // namespace pc98
