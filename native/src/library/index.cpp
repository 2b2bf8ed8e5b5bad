/*
 * Answers questions about the indexed files over one database connection: full-text search, a
 * listing, counts by kind and the lookup of a single path. The search works in stages: the typed
 * text becomes a match expression, matching messages are read in order and grouped by file, and
 * snippets are made last, for the hits that were kept. Folder limits are applied here to each
 * path, not in the SQL. A SqliteError is caught in each method and returned as an Error, and
 * whatever was gathered until then is dropped.
 */
#include "library/index.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "library/folder_list.h"
#include "library/index_database.h"
#include "library/query.h"

namespace qm::library {
namespace {

// fileFrom reads these by position, so a column added, removed or moved here has to change there
// too.
constexpr const char* kFileColumns =
    "files.path, files.kind, files.reason, files.size, files.title, files.date, files.model, "
    "files.messages, files.images, files.attachments, files.branches, files.errors";

IndexedFile fileFrom(const Statement& row, int first) {
  IndexedFile file;
  file.path = row.text(first);
  file.kind = row.text(first + 1);
  file.reason = row.text(first + 2);
  file.size = row.integer(first + 3);
  file.title = row.text(first + 4);
  file.date = row.integer(first + 5);
  file.model = row.text(first + 6);
  file.messages = row.integer(first + 7);
  file.marks = {static_cast<int>(row.integer(first + 8)), static_cast<int>(row.integer(first + 9)),
                static_cast<int>(row.integer(first + 10)),
                static_cast<int>(row.integer(first + 11))};
  return file;
}

// The markers FTS5 puts around each match; the indexer keeps them out of
// every message.
constexpr char kOpen = '\x02';
constexpr char kClose = '\x03';

// Takes the markers out and notes where they stood, so the ranges count bytes of the text without
// them: "a cat sat" with markers around "cat" gives the mark [2, 5).
Snippet snippetFrom(std::string_view marked) {
  Snippet snippet;
  std::size_t openedAt = 0;
  for (const char c : marked) {
    if (c == kOpen) {
      openedAt = snippet.text.size();
    } else if (c == kClose) {
      snippet.marks.emplace_back(openedAt, snippet.text.size());
    } else {
      snippet.text += c;
    }
  }
  return snippet;
}

bool isBelowAny(const std::string& path, const std::vector<std::string>& folders) {
  return std::ranges::any_of(folders,
                             [&](const std::string& folder) { return isBelow(path, folder); });
}

}  // namespace

// `without` wins over `within`: with /a in the first and /a/b in the second, /a/x.json is shown
// and /a/b/x.json is not.
bool isShown(const std::string& path, const std::vector<std::string>& within,
             const std::vector<std::string>& without) {
  return (within.empty() || isBelowAny(path, within)) && !isBelowAny(path, without);
}

Result<Index> Index::open(const std::string& folder) {
  try {
    try {
      return Index(openIndexDatabase(folder, nullptr));
    } catch (const SqliteError&) {
      // Rebuilding is the writer's: the lock is taken only for an index
      // that needs it, so that a reader never keeps a writer from starting.
      const std::optional<WriterLock> lock = WriterLock::tryTake(folder);
      // Goes to the outer handler, so the caller gets the message of the first attempt. A failure
      // of the second attempt below ends up there as well.
      if (!lock) throw;
      return Index(openIndexDatabase(folder, &*lock));
    }
  } catch (const SqliteError& error) {
    return Error{error.what()};
  }
}

namespace {

// Ranking a word that most messages hold reads every one of them and tells
// them little apart; past this many matching messages, the newest come first.
constexpr std::int64_t kRankedMatches = 5000;

// The inner LIMIT ends the count one past the threshold: for 5000 at most 5001 matches are
// counted, which is enough to tell "more" from "exactly 5000" however common the word is.
bool matchesMoreThan(sqlite3* database, const std::string& expression, std::int64_t count) {
  Statement counted(database, R"SQL(
    SELECT count(*) FROM (SELECT 1 FROM message_text WHERE message_text MATCH ?1 LIMIT ?2))SQL");
  counted.bindText(1, expression).bind(2, count + 1);
  return counted.step() && counted.integer(0) > count;
}

}  // namespace

Result<std::vector<ConversationHits>> Index::search(std::string_view typed,
                                                    const SearchOptions& options) const {
  const std::string expression = matchExpression(typed, options.withThinking);
  std::vector<ConversationHits> found;
  if (expression.empty() || options.conversations == 0) return found;
  try {
    // Ranks alone first: a snippet costs a pass over the message's text, so
    // only the messages shown get one.
    const bool byRank = !matchesMoreThan(database_.get(), expression, kRankedMatches);
    // FTS5 gives better matches a lower rank, so plain ascending order puts the best first.
    // Conversations end up in the order of their first message read here.
    Statement ranked(database_.get(),
                     std::string(R"SQL(
      SELECT messages.file, messages.id, messages.number, messages.role
      FROM message_text JOIN messages ON messages.id = message_text.rowid
      WHERE message_text MATCH ?1 ORDER BY )SQL") +
                         (byRank ? "message_text.rank" : "message_text.rowid DESC"));
    ranked.bindText(1, expression);
    // Places in the vectors rather than pointers, since `found` may move its elements as it grows.
    struct Chosen {
      std::size_t conversation;
      std::size_t hit;
      std::int64_t message;
    };
    std::map<std::int64_t, std::size_t> conversationOf;  // file id to its place in `found`
    std::vector<Chosen> chosen;
    Statement file(database_.get(),
                   std::string("SELECT ") + kFileColumns + " FROM files WHERE id = ?1");
    while (ranked.step()) {
      const std::int64_t fileId = ranked.integer(0);
      auto place = conversationOf.find(fileId);
      if (place == conversationOf.end()) {
        // Newest first, a conversation's messages come one after another: once
        // enough are found, the next one is past the last of them.
        if (found.size() == options.conversations) {
          // By rank, a conversation already found can have more matches further down, so only this
          // row is passed over and reading goes on.
          if (byRank) continue;
          break;
        }
        file.bind(1, fileId);
        if (!file.step()) {
          file.reset();
          continue;
        }
        IndexedFile indexed = fileFrom(file, 0);
        // One prepared statement serves every lookup, and SQLite refuses new bindings on a
        // statement that has been stepped until it is reset.
        file.reset();
        // Outside the folders asked for: never shown, never looked up again.
        const bool shown = isShown(indexed.path, options.within, options.without);
        // SIZE_MAX stands for a file left out. Its later messages stop at the check below without
        // another query, and it takes up none of the options.conversations places. That check has
        // to come before `found` is indexed.
        place = conversationOf.emplace(fileId, shown ? found.size() : SIZE_MAX).first;
        if (shown) found.push_back({std::move(indexed), {}});
      }
      if (place->second == SIZE_MAX) continue;
      ConversationHits& conversation = found[place->second];
      // A full conversation does not end the loop, as others may still follow. With a limit of 0,
      // conversations are listed without hits.
      if (conversation.hits.size() == options.hitsPerConversation) continue;
      chosen.push_back({place->second, conversation.hits.size(), ranked.integer(1)});
      conversation.hits.push_back({ranked.integer(2), ranked.text(3), {}});
    }

    // MATCH is repeated next to the rowid because snippet() marks the matches of the query it runs
    // in. Column -1 lets FTS5 pick the column, while 0 keeps to the first one when thinking is not
    // searched. A snippet holds at most 24 tokens.
    Statement snippet(database_.get(),
                      options.withThinking
                          ? "SELECT snippet(message_text, -1, char(2), char(3), '…', 24) "
                            "FROM message_text WHERE message_text MATCH ?1 AND rowid = ?2"
                          : "SELECT snippet(message_text, 0, char(2), char(3), '…', 24) "
                            "FROM message_text WHERE message_text MATCH ?1 AND rowid = ?2");
    for (const Chosen& each : chosen) {
      snippet.bindText(1, expression).bind(2, each.message);
      if (snippet.step()) {
        found[each.conversation].hits[each.hit].snippet = snippetFrom(snippet.text(0));
      }
      snippet.reset();
    }
  } catch (const SqliteError& error) {
    return Error{error.what()};
  }
  return found;
}

Result<std::vector<IndexedFile>> Index::files(const std::vector<std::string>& within,
                                              const std::vector<std::string>& without) const {
  std::vector<IndexedFile> listed;
  try {
    Statement all(database_.get(), std::string("SELECT ") + kFileColumns +
                                       " FROM files WHERE kind != 'other' ORDER BY path");
    while (all.step()) {
      IndexedFile file = fileFrom(all, 0);
      if (isShown(file.path, within, without)) listed.push_back(std::move(file));
    }
  } catch (const SqliteError& error) {
    return Error{error.what()};
  }
  return listed;
}

Result<std::map<std::string, std::size_t>> Index::kinds(
    const std::vector<std::string>& within, const std::vector<std::string>& without) const {
  std::map<std::string, std::size_t> counted;
  try {
    Statement all(database_.get(), "SELECT path, kind FROM files");
    while (all.step()) {
      // Files of kind "other" are counted here, although files() leaves them out. A kind with no
      // file shown has no entry at all, not a zero.
      if (isShown(all.text(0), within, without)) ++counted[all.text(1)];
    }
  } catch (const SqliteError& error) {
    return Error{error.what()};
  }
  return counted;
}

Result<std::optional<IndexedFile>> Index::file(const std::string& path) const {
  try {
    Statement one(database_.get(),
                  std::string("SELECT ") + kFileColumns + " FROM files WHERE path = ?1");
    // Bound as a blob because SQLite never finds a blob equal to a text, even with the same bytes:
    // the type has to be the one the column holds.
    one.bindBlob(1, path);
    // A path that is not listed is a successful answer with nothing in it, distinct from the Error
    // of a failed query.
    if (!one.step()) return std::optional<IndexedFile>();
    return std::optional<IndexedFile>(fileFrom(one, 0));
  } catch (const SqliteError& error) {
    return Error{error.what()};
  }
}

}  // namespace qm::library
