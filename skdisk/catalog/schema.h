// The catalogue's tables and their version.  The version is the database's
// PRAGMA user_version; a database of an older version is brought up to
// this one when it is opened, one step at a time, each in a transaction.
#pragma once

#include <string>

#include "skdisk/catalog/sqlite.h"

namespace skdisk::catalog {

inline constexpr int kSchemaVersion = 2;

// Opens the catalogue at path.  For writing: a missing file becomes an
// empty catalogue, an older schema is brought up to date, and the journal
// is a WAL (each commit safe against a killed process; searches read
// beside the writer).  For reading the file is not changed, so that a
// catalogue on read-only media can be searched.  False with a message
// saying what is wrong and what to do.
bool open_catalog(Database& db, const std::string& path, bool for_writing, std::string* error);

// After a writing run: the journal back to a rollback journal (the WAL
// checkpointed into the file), so that reading needs no -shm file beside
// it.  Left as it is while another connection has the file open.
void finish_writing(Database& db);

}  // namespace skdisk::catalog
