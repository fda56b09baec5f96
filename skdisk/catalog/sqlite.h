// A thin hold on libsqlite3 for the catalogue: a connection that closes
// itself, and prepared statements with their values bound as parameters
// (text from images and from the user never becomes part of the SQL).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace skdisk::catalog {

enum class OpenMode { kReadOnly, kReadWrite, kCreate };

class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens the file (kCreate: made when missing); false with the reason.
  bool open(const std::string& path, OpenMode mode, std::string* error);
  // Runs SQL without parameters; false with SQLite's message.
  bool exec(const char* sql, std::string* error);
  sqlite3* handle() const { return db_; }
  std::string last_error() const;
  int64_t last_insert_id() const;
  // The file of the main database.
  std::string file_name() const;

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(const Database& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  // Parameters are numbered from 1.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, int64_t value);
  Statement& bind_null(int index);
  // True while a row is there; done() afterwards tells a clean end.
  bool step();
  bool done() const { return done_; }
  // Steps once and resets: true when the statement ran to its end.
  bool run();
  void reset();

  int64_t integer(int column) const;
  std::string text(int column) const;
  std::string_view text_view(int column) const;
  bool is_null(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool done_ = false;
};

}  // namespace skdisk::catalog
