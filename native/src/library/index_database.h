#pragma once

// Where the index lives and how it is opened: one SQLite file in the
// application's cache folder, which may be deleted at any time at the cost
// of a rebuild, with a lock file beside it that the one writer holds.
//
// Schema (PRAGMA user_version = kSchemaVersion):
//   files         every file found below the folders: its path (bytes), size,
//                 modification time and kind ('archive', 'other', 'too-large',
//                 'unreadable' with its reason); for an archive its content
//                 hash, title, date, model, number of messages and marks.
//   messages      each archive's prompts and replies: file, number, role, time.
//   message_text  FTS5 over each message's text and thinking; its rowid is
//                 the message's id.
// An index of any other version, or one SQLite cannot read, is deleted and
// built anew from the files: it holds nothing the files do not.

#include <optional>
#include <string>
#include <string_view>

#include "library/sqlite.h"

namespace qm::library {

inline constexpr int kSchemaVersion = 1;

// The cache folder named after the application's identifier, as the web
// view's profile uses; XDG_CACHE_HOME moves it, as for every program.
std::string defaultIndexFolder(std::string_view identifier);

std::string indexDatabasePath(const std::string& folder);

// The one writer's hold on the index, taken without waiting: a lock on a
// file beside the database, which the system drops when its process ends,
// however it ends.
class WriterLock {
 public:
  // Nothing when another connection (in this process or any other) holds
  // it. Throws SqliteError only when the folder cannot be made or written.
  static std::optional<WriterLock> tryTake(const std::string& folder);
  ~WriterLock();
  WriterLock(WriterLock&& other) noexcept;
  WriterLock& operator=(WriterLock&&) = delete;
  WriterLock(const WriterLock&) = delete;

 private:
  explicit WriterLock(int fd) : fd_(fd) {}
  int fd_;
};

// Opens the index in `folder`, making the folder and the schema when
// missing. With `writer` (the lock held), an index of another version or one
// SQLite finds corrupt is rebuilt empty; without, that is an error. A
// database locked by another connection is waited for.
Connection openIndexDatabase(const std::string& folder, const WriterLock* writer);

// Deletes the database and builds it empty: for corruption found later on.
Connection rebuildIndexDatabase(const std::string& folder, const WriterLock& writer);

// Whether this error means the file is no usable index.
bool isCorruption(const SqliteError& error);

}  // namespace qm::library
