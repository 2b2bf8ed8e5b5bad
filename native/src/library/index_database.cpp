/*
 * Opens, creates and rebuilds the SQLite file that holds the index, and hands out the lock that
 * marks its one writer. Opening connects, compares the stored schema version and then returns the
 * database, fills an empty one, or rebuilds it if the caller holds the lock. Failures travel as
 * SqliteError, whose code decides whether a rebuild may help. The tokenizer has to be registered
 * on a connection before the full-text table is used, so connections are made in one place.
 */
#include "library/index_database.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "glib/handles.h"
#include "library/tokenizer.h"

namespace qm::library {
namespace {

constexpr const char* kDatabaseName = "library.sqlite";
constexpr const char* kLockName = "library.lock";
// A writer holds the database for one batch of archives at a time; a reader
// waits that long rather than failing.
constexpr int kBusyTimeoutMs = 30000;

// No foreign key ties messages to files, or message_text to messages: whoever deletes a file's row
// must delete the other two itself. Paths are blobs because a file name need not be valid UTF-8.
constexpr const char* kSchema = R"SQL(
CREATE TABLE files(
  id INTEGER PRIMARY KEY,
  path BLOB NOT NULL UNIQUE,
  size INTEGER NOT NULL,
  modified INTEGER NOT NULL,
  kind TEXT NOT NULL,
  reason TEXT,
  hash BLOB,
  title TEXT,
  date INTEGER,
  model TEXT,
  messages INTEGER,
  images INTEGER,
  attachments INTEGER,
  branches INTEGER,
  errors INTEGER);
CREATE INDEX files_by_hash ON files(hash);
CREATE TABLE messages(
  id INTEGER PRIMARY KEY,
  file INTEGER NOT NULL,
  number INTEGER NOT NULL,
  role TEXT NOT NULL,
  time TEXT);
CREATE INDEX messages_by_file ON messages(file);
CREATE VIRTUAL TABLE message_text USING fts5(text, thinking, tokenize='quillmark');
)SQL";

std::string joined(const std::string& folder, const char* name) {
  const glib::CharPtr path(g_build_filename(folder.c_str(), name, nullptr));
  return path.get();
}

void makeFolder(const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    throw SqliteError(SQLITE_CANTOPEN,
                      "cannot create the index's folder " + folder + ": " + g_strerror(errno));
  }
}

Connection connect(const std::string& path) {
  sqlite3* opened = nullptr;
  const int status =
      sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Taken over before the status is checked: SQLite may hand back a handle even when opening
  // fails, and it must still be closed.
  Connection database(opened);
  if (status != SQLITE_OK) {
    throw SqliteError(status, "cannot open the index " + path + ": " +
                                  (opened ? sqlite3_errmsg(opened) : sqlite3_errstr(status)));
  }
  sqlite3_extended_result_codes(database.get(), 1);
  sqlite3_busy_timeout(database.get(), kBusyTimeoutMs);
  // A tokenizer belongs to a connection, not to the file, so each new connection needs it again.
  if (auto added = registerTokenizer(database.get()); isError(added)) {
    throw SqliteError(SQLITE_ERROR, std::get<Error>(added).message);
  }
  return database;
}

// SQLite gives 0 for a database whose version was never set, which is how a new file is told
// apart.
int userVersion(sqlite3* database) {
  Statement version(database, "PRAGMA user_version");
  version.step();
  return static_cast<int>(version.integer(0));
}

bool hasTables(sqlite3* database) {
  Statement count(database, "SELECT count(*) FROM sqlite_schema");
  count.step();
  return count.integer(0) > 0;
}

// Makes the schema in an empty database; another instance may be doing the
// same, so the check is repeated inside the write transaction.
void createSchema(sqlite3* database) {
  // The switch to WAL has to come before the transaction, since SQLite cannot change to it inside
  // one.
  execute(database, "PRAGMA journal_mode=WAL");
  Transaction creating(database);
  if (!hasTables(database)) {
    execute(database, kSchema);
    execute(database, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  }
  creating.commit();
}

// The side files go too: a write-ahead log left behind could be taken for the new database's own.
// One that does not exist is no error.
void removeDatabaseFiles(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string file = path + suffix;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
      throw SqliteError(SQLITE_CANTOPEN,
                        "cannot remove the broken index " + file + ": " + g_strerror(errno));
    }
  }
}

}  // namespace

std::string defaultIndexFolder(std::string_view identifier) {
  return joined(g_get_user_cache_dir(), std::string(identifier).c_str());
}

std::string indexDatabasePath(const std::string& folder) { return joined(folder, kDatabaseName); }

std::optional<WriterLock> WriterLock::tryTake(const std::string& folder) {
  makeFolder(folder);
  const std::string path = joined(folder, kLockName);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw SqliteError(SQLITE_CANTOPEN,
                      "cannot open the index's lock " + path + ": " + g_strerror(errno));
  }
  // The lock belongs to this opening of the file, so a second attempt in the same process is
  // turned away as well.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return WriterLock(fd);
}

// Closing the descriptor releases the lock; the lock file itself stays. A moved-from lock holds -1
// and closes nothing.
WriterLock::~WriterLock() {
  if (fd_ >= 0) ::close(fd_);
}

WriterLock::WriterLock(WriterLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

bool isCorruption(const SqliteError& error) {
  return error.code() == SQLITE_CORRUPT || error.code() == SQLITE_NOTADB;
}

Connection openIndexDatabase(const std::string& folder, const WriterLock* writer) {
  makeFolder(folder);
  const std::string path = indexDatabasePath(folder);
  try {
    Connection database = connect(path);
    const int version = userVersion(database.get());
    if (version == kSchemaVersion) return database;
    // Version 0 alone is not enough: a file with tables but no version is treated as one of
    // another version, not as new.
    if (version == 0 && !hasTables(database.get())) {
      createSchema(database.get());
      return database;
    }
    // This error is not corruption, so the catch below passes it on to the caller unchanged.
    if (writer == nullptr) {
      throw SqliteError(SQLITE_CANTOPEN, "the index " + path + " is of another version (" +
                                             std::to_string(version) +
                                             ") and another instance is rebuilding it");
    }
  } catch (const SqliteError& error) {
    if (!isCorruption(error) || writer == nullptr) throw;
  }
  // The connection made above was closed on leaving the try block, so the files are not deleted
  // from under it.
  return rebuildIndexDatabase(folder, *writer);
}

// The lock is not used, just demanded, so that no caller can rebuild without holding it. The
// caller's own connection must be closed first, as refreshIndex does.
Connection rebuildIndexDatabase(const std::string& folder, const WriterLock&) {
  const std::string path = indexDatabasePath(folder);
  removeDatabaseFiles(path);
  Connection database = connect(path);
  createSchema(database.get());
  return database;
}

}  // namespace qm::library
