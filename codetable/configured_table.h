// Finding the code table a program uses: the file TX.ENV names in the
// installation directory, else the sample table of that name installed with
// the suite's shared files (SK78A.TBL when TX.ENV names none).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codetable/code_table.h"

inline constexpr const char* kSampleTableName = "SK78A.TBL";

// Reads one of the suite's shared files by plain name; false when missing.
using SharedFileReader = bool (*)(std::string_view name, std::vector<uint8_t>* bytes);

// dir is the installation directory with its trailing '\' (env_dir), name
// the code_table_file field.  A table file in dir is used whenever it exists,
// also when it does not load (it is the user's and is never passed over).
// *source says what was used or looked for, for messages: the DOS path, or
// "share/" and the name.  nullptr reads the installed shared files.
bool load_configured_table(CodeTable& table, const char* dir, std::string_view name, std::string* source = nullptr,
                           SharedFileReader shared = nullptr);
