#include "skdisk/catalog/schema.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "skdisk/catalog/run_lock.h"

namespace skdisk::catalog {

namespace {

// The index's tables (text_index.h).
const char kIndexTables[] = R"(
CREATE TABLE index_segments (
  id INTEGER PRIMARY KEY,
  first_text INTEGER NOT NULL,
  last_text INTEGER NOT NULL,
  texts INTEGER NOT NULL
);
CREATE TABLE index_blocks (
  segment INTEGER NOT NULL,
  block INTEGER NOT NULL,
  postings BLOB NOT NULL,
  PRIMARY KEY (segment, block)
) WITHOUT ROWID;
CREATE TABLE index_characters (
  segment INTEGER NOT NULL,
  code INTEGER NOT NULL,
  texts BLOB NOT NULL,
  PRIMARY KEY (segment, code)
) WITHOUT ROWID;
)";

// The tables of this version.  The texts are stored once per distinct
// content (files of many images often hold the same manuscript), their ids
// never reused, so that the index (text_index.h) can tell by id what it
// covers.
const char kCreate[] = R"(
CREATE TABLE images (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  sha256 TEXT NOT NULL,
  size INTEGER NOT NULL,
  format TEXT,
  volume TEXT,
  data_type TEXT,
  fsck TEXT NOT NULL,
  problems TEXT NOT NULL,
  catalogued TEXT NOT NULL
);
CREATE TABLE texts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sha256 TEXT NOT NULL UNIQUE,
  chars INTEGER NOT NULL,
  body TEXT NOT NULL
);
CREATE TABLE files (
  id INTEGER PRIMARY KEY,
  image_id INTEGER NOT NULL REFERENCES images(id),
  slot INTEGER NOT NULL,
  name TEXT NOT NULL,
  update_count INTEGER NOT NULL,
  attributes TEXT NOT NULL,
  label_date TEXT NOT NULL,
  date TEXT,
  size INTEGER NOT NULL,
  text_id INTEGER REFERENCES texts(id),
  error TEXT,
  condition TEXT NOT NULL DEFAULT 'whole',
  lost_sectors TEXT
);
CREATE INDEX files_by_image ON files(image_id, slot, text_id);
CREATE INDEX files_by_text ON files(text_id);
)";

// The step from version from to the next.  It runs in the transaction
// that also sets the new version.
std::string migration(int from) {
  switch (from) {
    case 1:
      // 1 -> 2: the catalogue's own index in place of FTS5's (built by the
      // next catalog run from the texts), text ids never reused, and room for
      // what is known of a file's data: whole, partial (with the sectors
      // lost) or deleted.
      return "DROP TRIGGER texts_added; DROP TRIGGER texts_removed; DROP TABLE texts_fts;"
             "CREATE TABLE texts_new (id INTEGER PRIMARY KEY AUTOINCREMENT, sha256 TEXT NOT NULL UNIQUE,"
             "  chars INTEGER NOT NULL, body TEXT NOT NULL);"
             "INSERT INTO texts_new (id, sha256, chars, body) SELECT id, sha256, chars, body FROM texts;"
             "DROP TABLE texts; ALTER TABLE texts_new RENAME TO texts;"
             "ALTER TABLE files ADD COLUMN condition TEXT NOT NULL DEFAULT 'whole';"
             "ALTER TABLE files ADD COLUMN lost_sectors TEXT;" +
             std::string(kIndexTables);
    default: return "";
  }
}

// Gives -1 when the version cannot be read, which keeps a failure apart from the 0 of a database
// that never had one set.
int user_version(Database& db) {
  Statement s(db, "PRAGMA user_version");
  return s.ok() && s.step() ? static_cast<int>(s.integer(0)) : -1;
}

// sqlite_master has a row for each table, index and trigger, so a count of 0 means an empty
// database.
bool has_tables(Database& db) {
  Statement s(db, "SELECT count(*) FROM sqlite_master");
  return s.ok() && s.step() && s.integer(0) > 0;
}

bool in_transaction(Database& db, const std::string& sql, int version, std::string* error) {
  // The version is set inside the same transaction as the tables, so the two cannot disagree if
  // the run is cut short.
  const std::string all = "BEGIN IMMEDIATE;" + sql + ";PRAGMA user_version = " + std::to_string(version) + ";COMMIT;";
  if (db.exec(all.c_str(), error)) return true;
  std::string ignored;
  // A statement that failed midway can leave the transaction open; this ends it while error keeps
  // the original message.
  db.exec("ROLLBACK", &ignored);
  return false;
}

}  // namespace

bool open_catalog(Database& db, const std::string& path, bool for_writing, std::string* error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *error = path + ": " + kDirectoryNotCatalogue;
    return false;
  }
  if (!for_writing && !std::filesystem::exists(path, ec)) {
    *error = path + ": " + (ec ? ec.message() : "no such catalogue (skdisk catalog DB IMAGE... makes one)");
    return false;
  }
  std::string why;
  if (!db.open(path, for_writing ? OpenMode::kCreate : OpenMode::kReadOnly, &why)) {
    *error = path + ": " + why;
    return false;
  }
  // An existing file that is no database answers here first.  On a new
  // one, pages the index's merges free can be given back (text_index.h);
  // the setting must come before the WAL.  A first run writes gigabytes:
  // checkpoints every 32 MB of WAL rather than 4 (each one syncs the file),
  // and a cache that holds the trees' upper pages.
  if (for_writing && !db.exec("PRAGMA auto_vacuum = INCREMENTAL; PRAGMA journal_mode = WAL; "
                              "PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 8192; "
                              "PRAGMA cache_size = -32768",
                              &why)) {
    *error = path + ": " + why;
    return false;
  }
  const int version = user_version(db);
  if (version == kSchemaVersion) return true;
  if (version < 0) {
    *error = path + ": " + db.last_error();
    return false;
  }
  if (version > kSchemaVersion) {
    *error = path + ": catalogue of schema version " + std::to_string(version) + ", newer than this skdisk's " +
             std::to_string(kSchemaVersion) + ": use the skdisk that made it, or catalogue into a new database";
    return false;
  }
  if (version == 0 && has_tables(db)) {
    *error = path + ": an SQLite database, but no skdisk catalogue (its user_version is 0)";
    return false;
  }
  if (!for_writing) {
    *error = path + (version == 0 ? ": an empty catalogue"
                                  : ": catalogue of schema version " + std::to_string(version) + "; skdisk catalog " +
                                        path + " brings it up to date");
    return false;
  }
  if (version == 0) {
    if (!in_transaction(db, std::string(kCreate) + kIndexTables, kSchemaVersion, &why)) {
      *error = path + ": cannot create the catalogue: " + why;
      return false;
    }
    return true;
  }
  for (int v = version; v < kSchemaVersion; ++v)
    if (!in_transaction(db, migration(v), v + 1, &why)) {
      *error = path + ": cannot bring the catalogue from schema version " + std::to_string(v) + " to " +
               std::to_string(v + 1) + ": " + why;
      return false;
    }
  // The old index's pages given back: it was most of the file.
  if (version == 1 && !db.exec("PRAGMA auto_vacuum = INCREMENTAL; VACUUM", &why)) {
    *error = path + ": cannot compact the catalogue: " + why;
    return false;
  }
  return true;
}

void finish_writing(Database& db) {
  // The outcome is dropped, because the commits made so far stand whichever journal mode the file
  // is left in.
  std::string ignored;
  db.exec("PRAGMA journal_mode = DELETE", &ignored);
}

}  // namespace skdisk::catalog
