// The catalogue's tables and their version.  The version is the database's
// PRAGMA user_version; a database of an older version is brought up to
// this one when it is opened, one step at a time, each in a transaction.
#pragma once

#include <string>

#include "skdisk/catalog/sqlite.h"

namespace skdisk::catalog {

inline constexpr int kSchemaVersion = 1;

// Opens the catalogue at path for reading and writing (WAL journal, each
// commit safe against a killed process).  create: a missing file becomes
// an empty catalogue; without it a missing file is an error.  False with a
// message saying what is wrong and what to do.
bool open_catalog(Database& db, const std::string& path, bool create, std::string* error);

}  // namespace skdisk::catalog
