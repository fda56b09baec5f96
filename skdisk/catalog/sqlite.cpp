/*
 * Runs SQL through libsqlite3's C interface. A statement is prepared on an open connection, bound,
 * stepped row by row, read by column and reset for its next use. Each step records in done_
 * whether the run ended cleanly, which is how callers tell the last row from an error.
 */
#include "skdisk/catalog/sqlite.h"

#include <sqlite3.h>

namespace skdisk::catalog {

Database::~Database() {
  if (db_) sqlite3_close_v2(db_);
}

bool Database::open(const std::string& path, OpenMode mode, std::string* error) {
  // Without statistics of its memory SQLite takes no global lock at each
  // allocation, which readers on several threads would contend for.
  static const int kConfigured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)kConfigured;
  const int flags = (mode == OpenMode::kReadOnly    ? SQLITE_OPEN_READONLY
                     : mode == OpenMode::kReadWrite ? SQLITE_OPEN_READWRITE
                                                    : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    *error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open usually still yields a handle holding the message, so it is closed after the
    // message is copied, then nulled so that the destructor does not close it again.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    return false;
  }
  // A writer of another run holding the file: wait for it a while.
  sqlite3_busy_timeout(db_, 10000);
  return true;
}

bool Database::exec(const char* sql, std::string* error) {
  char* message = nullptr;
  // Several statements may stand in sql; the first failure stops the rest, and a BEGIN before it
  // can stay open until the caller rolls back.
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  *error = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

std::string Database::last_error() const { return db_ ? sqlite3_errmsg(db_) : "no database"; }

int64_t Database::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

std::string Database::file_name() const {
  const char* name = db_ ? sqlite3_db_filename(db_, "main") : nullptr;
  return name ? name : "";
}

Statement::Statement(const Database& db, const char* sql) {
  if (sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer need not outlive this
  // call.
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  done_ = rc == SQLITE_DONE;
  return rc == SQLITE_ROW;
}

bool Statement::run() {
  while (step()) {}
  // Taken before reset(), which clears done_.
  const bool ok = done_;
  reset();
  return ok;
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset alone keeps the old values; from here each parameter is NULL until bound again.
  sqlite3_clear_bindings(stmt_);
  done_ = false;
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const { return std::string(text_view(column)); }

// The view points into SQLite's memory and ends with the next step, reset or finalize: copy what
// must last. NULL gives an empty view, just as empty text does.
std::string_view Statement::text_view(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string_view();
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

}  // namespace skdisk::catalog
