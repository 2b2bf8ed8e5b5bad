#pragma once

// The library's index as its readers see it: the files listed and the
// search over every message. A reader never waits for the writer beyond a
// batch (the database is in WAL mode), so searches run while indexing goes
// on. One Index is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "library/archive_reader.h"
#include "library/sqlite.h"

namespace qm::library {

struct IndexedFile {
  std::string path;
  std::string kind;  // "archive", or "too-large" or "unreadable" (with its reason)
  std::string reason;
  std::int64_t size = 0;
  std::string title;      // the file's name
  std::int64_t date = 0;  // the first message's time, else the file's, in ms since the epoch
  std::string model;
  std::int64_t messages = 0;
  Marks marks;
};

// A stretch of a message around what matched, each match marked by its
// byte range in `text`.
struct Snippet {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> marks;  // [start, end)
};

struct MessageHit {
  std::int64_t number;  // the message's place in the conversation, from 1
  std::string role;
  Snippet snippet;
};

struct ConversationHits {
  IndexedFile file;
  std::vector<MessageHit> hits;  // best first
};

struct SearchOptions {
  bool withThinking = false;
  std::size_t conversations = std::numeric_limits<std::size_t>::max();
  std::size_t hitsPerConversation = 3;
  // When not empty, only files below these folders (absolute paths).
  std::vector<std::string> within;
  // Never files below these folders.
  std::vector<std::string> without;
};

// Whether `path` lies below one of `within` (any path when it is empty) and
// below none of `without`: lexically, on absolute paths.
bool isShown(const std::string& path, const std::vector<std::string>& within,
             const std::vector<std::string>& without);

class Index {
 public:
  // Opens the index in `folder` for reading, made empty when missing.
  // Rebuilt when it is corrupt or of another version, unless another
  // instance is writing it: then that is the error.
  static Result<Index> open(const std::string& folder);

  // Conversations holding every word and phrase typed, best first (BM25),
  // each with its best messages.
  Result<std::vector<ConversationHits>> search(std::string_view typed,
                                               const SearchOptions& options = {}) const;

  // Every file listed: archives, and those too large or unreadable; only
  // those isShown by `within` and `without`.
  Result<std::vector<IndexedFile>> files(const std::vector<std::string>& within = {},
                                         const std::vector<std::string>& without = {}) const;

  // How many files of each kind ("archive", "too-large", "unreadable",
  // "other") the index holds, of those isShown by `within` and `without`.
  Result<std::map<std::string, std::size_t>> kinds(const std::vector<std::string>& within,
                                                   const std::vector<std::string>& without) const;

  // The file listed under exactly this path, if any.
  Result<std::optional<IndexedFile>> file(const std::string& path) const;

 private:
  explicit Index(Connection database) : database_(std::move(database)) {}
  Connection database_;
};

}  // namespace qm::library
