// The code table a host tool uses: a file named on the command line, else
// the one TX.ENV names, else the sample table built in memory.
#pragma once

#include <optional>
#include <string>

#include "codetable/code_table.h"

namespace skdisk {

// TX.ENV is looked for in the directory the TX5 variable names (a DOS path,
// through PC98_DRIVES; A: is the current directory when unset), else in the
// current directory; a relative table name is taken from TX.ENV's
// directory.  False with a message when a named table cannot be loaded.
bool LoadCodeTable(const std::optional<std::string>& host_path, CodeTable& table, std::string* error);

// The host path of a DOS path under the drive map of PC98_DRIVES ("" when
// its drive is no directory drive).  Letters of names are matched without
// regard to case, as DOS does.
std::string HostPathOfDos(const std::string& dos_path);

}  // namespace skdisk
