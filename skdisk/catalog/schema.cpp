#include "skdisk/catalog/schema.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "skdisk/catalog/run_lock.h"

namespace skdisk::catalog {

namespace {

// The tables of this version.  The texts are stored once per distinct content
// (files of many images often hold the same manuscript); texts_fts indexes
// them by trigrams without a second copy of the text.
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
  id INTEGER PRIMARY KEY,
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
CREATE VIRTUAL TABLE texts_fts USING fts5(body, content='texts', content_rowid='id',
                                          tokenize='trigram case_sensitive 1');
CREATE TRIGGER texts_added AFTER INSERT ON texts BEGIN
  INSERT INTO texts_fts(rowid, body) VALUES (new.id, new.body);
END;
CREATE TRIGGER texts_removed AFTER DELETE ON texts BEGIN
  INSERT INTO texts_fts(texts_fts, rowid, body) VALUES ('delete', old.id, old.body);
END;
)";

// The steps from version N to N+1 (index N-1).  Each runs in the
// transaction that also sets the new version.
constexpr std::array<const char*, kSchemaVersion - 1> kMigrations = {
    // 1 -> 2: room for what is known of a file's data: whole, partial (with
    // the sectors lost) or deleted.
    "ALTER TABLE files ADD COLUMN condition TEXT NOT NULL DEFAULT 'whole';"
    "ALTER TABLE files ADD COLUMN lost_sectors TEXT",
};

int user_version(Database& db) {
  Statement s(db, "PRAGMA user_version");
  return s.ok() && s.step() ? static_cast<int>(s.integer(0)) : -1;
}

bool has_tables(Database& db) {
  Statement s(db, "SELECT count(*) FROM sqlite_master");
  return s.ok() && s.step() && s.integer(0) > 0;
}

bool in_transaction(Database& db, const std::string& sql, int version, std::string* error) {
  const std::string all = "BEGIN IMMEDIATE;" + sql + ";PRAGMA user_version = " + std::to_string(version) + ";COMMIT;";
  if (db.exec(all.c_str(), error)) return true;
  std::string ignored;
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
  // An existing file that is no database answers here first.
  if (for_writing && !db.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", &why)) {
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
                                  : ": catalogue of schema version " + std::to_string(version) +
                                        "; skdisk catalog " + path + " brings it up to date");
    return false;
  }
  if (version == 0) {
    if (!in_transaction(db, kCreate, kSchemaVersion, &why)) {
      *error = path + ": cannot create the catalogue: " + why;
      return false;
    }
    return true;
  }
  for (int v = version; v < kSchemaVersion; ++v)
    if (!in_transaction(db, kMigrations[static_cast<size_t>(v - 1)], v + 1, &why)) {
      *error = path + ": cannot bring the catalogue from schema version " + std::to_string(v) + " to " +
               std::to_string(v + 1) + ": " + why;
      return false;
    }
  return true;
}

void finish_writing(Database& db) {
  std::string ignored;
  db.exec("PRAGMA journal_mode = DELETE", &ignored);
}

}  // namespace skdisk::catalog
