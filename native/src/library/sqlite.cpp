/*
 * Wraps SQLite calls so that a failure becomes an exception. A statement is prepared once, then
 * bound, stepped and reset for each use, and its columns are read between steps. Resetting and
 * rolling back go unchecked, as they also serve to clean up after a failure.
 */
#include "library/sqlite.h"

namespace qm::library {

void check(sqlite3* database, int status, std::string_view what) {
  if (status == SQLITE_OK || status == SQLITE_ROW || status == SQLITE_DONE) return;
  // sqlite3_errmsg() describes the connection's latest call, so a status must be checked before
  // another call is made.
  throw SqliteError(status, std::string(what) + ": " + sqlite3_errmsg(database));
}

void execute(sqlite3* database, const char* sql) {
  check(database, sqlite3_exec(database, sql, nullptr, nullptr, nullptr), "the index");
}

Statement::Statement(sqlite3* database, std::string_view sql) : database_(database) {
  check(
      database,
      sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr),
      "the index");
}

Statement& Statement::bind(int index, std::int64_t value) {
  check(database_, sqlite3_bind_int64(statement_, index, value), "the index");
  return *this;
}

Statement& Statement::bindText(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away after this
  // call.
  check(database_,
        sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8),
        "the index");
  return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
  // A zero-length blob must not be bound as NULL.
  check(database_,
        sqlite3_bind_blob64(statement_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                            SQLITE_TRANSIENT),
        "the index");
  return *this;
}

bool Statement::step() {
  const int status = sqlite3_step(statement_);
  check(database_, status, "the index");
  return status == SQLITE_ROW;
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

void Statement::reset() {
  // The status is ignored because it only repeats the failure of the last step, which step() has
  // already thrown.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::string Statement::text(int column) const {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
  // The size is asked for after the blob, the order SQLite advises. NULL and an empty value both
  // come back as an empty string.
  const int size = sqlite3_column_bytes(statement_, column);
  return bytes == nullptr ? std::string() : std::string(bytes, static_cast<std::size_t>(size));
}

Transaction::Transaction(sqlite3* database) : database_(database) {
  // IMMEDIATE takes the write lock now, so a busy database fails here and not at a later write.
  execute(database, "BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  // Unchecked, since a destructor must not throw while another exception unwinds.
  if (open_) sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  execute(database_, "COMMIT");
  // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
  open_ = false;
}

}  // namespace qm::library
