#pragma once

// A thin hold on SQLite: a connection and prepared statements that are
// released on every path, values always bound, never spliced into SQL.
// Inside the library a failed call throws SqliteError, so that a sequence of
// statements reads as one; the library's entry points catch it and return
// it as an Error, so no exception leaves the library.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm::library {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  // The primary result code: SQLITE_CORRUPT and SQLITE_NOTADB say the file
  // is no index any more.
  int code() const { return code_ & 0xFF; }

 private:
  int code_;
};

struct CloseConnection {
  void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

// Throws SqliteError naming `what` when `status` is no success.
void check(sqlite3* database, int status, std::string_view what);

// Runs statements that take no values and return no rows.
void execute(sqlite3* database, const char* sql);

class Statement {
 public:
  Statement(sqlite3* database, std::string_view sql);
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Values by position, from 1.
  Statement& bind(int index, std::int64_t value);
  Statement& bindText(int index, std::string_view text);
  Statement& bindBlob(int index, std::string_view bytes);

  // The next row: true while there is one.
  bool step();
  // Runs it to the end and makes it ready to run again with new values.
  void run();
  void reset();

  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  // Text and blob columns as bytes.
  std::string text(int column) const;

 private:
  sqlite3* database_;
  sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left without commit().
class Transaction {
 public:
  explicit Transaction(sqlite3* database);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  sqlite3* database_;
  bool open_ = true;
};

}  // namespace qm::library
