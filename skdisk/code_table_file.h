// The code table a host tool uses: a file named on the command line, else
// the one TX.ENV names, else the sample table built in memory.
#pragma once

#include <optional>
#include <string>

#include "codetable/code_table.h"

namespace skdisk {

// TX.ENV and the table it names are found as every program of the suite
// finds them, through the DOS drives of PC98_DRIVES (A: the current
// directory when it is unset): TX.ENV in the directory the TX5 variable
// names, or in the current DOS directory when TX5 is unset; a table name
// without a drive is taken from TX.ENV's directory.  False with a message
// when a named table cannot be loaded.
bool load_code_table(const std::optional<std::string>& host_path, CodeTable& table, std::string* error);

}  // namespace skdisk
