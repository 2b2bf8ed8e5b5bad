/*
 * Builds the JSON values for the page from the index's entries, search hits and indexing state. A
 * search result is an entry with its hits added, so both share one shape, and each hit's snippet
 * is sent as pieces rather than as text with offsets. Paths, titles, reasons and snippet text are
 * decoded first, because nlohmann::json by default throws when it serialises a string that is not
 * valid UTF-8.
 */
#include "library/library_json.h"

#include "core/text_decoding.h"

namespace qm::library {
namespace {

using nlohmann::json;

// The switch has no default, so a compiler can warn about a state without a name; the last return
// serves only values outside the enum.
const char* stateName(Indexing::State state) {
  switch (state) {
    case Indexing::State::idle:
      return "idle";
    case Indexing::State::running:
      return "running";
    case Indexing::State::elsewhere:
      return "elsewhere";
    case Indexing::State::failed:
      return "failed";
  }
  return "idle";
}

json problemJson(const Problem& problem) {
  return {{"path", decodeUtf8(problem.path)}, {"reason", decodeUtf8(problem.reason)}};
}

// The snippet's text cut at its marks: what matched and what did not, in order.
json piecesOf(const Snippet& snippet) {
  // With the text "a cat sat" and the mark 2 to 5, the pieces are "a " (no match), "cat" (match)
  // and " sat" (no match). Empty stretches are dropped, so a mark at the very start has no piece
  // before it.
  json pieces = json::array();
  std::size_t at = 0;
  const auto piece = [&](std::size_t from, std::size_t to, bool match) {
    if (to > from) {
      // Cut first, then decode: the marks count bytes of the raw text, and a U+FFFD put in for one
      // bad byte takes three.
      pieces.push_back(
          {{"text", decodeUtf8(snippet.text.substr(from, to - from))}, {"match", match}});
    }
  };
  for (const auto& [start, end] : snippet.marks) {
    piece(at, start, false);
    piece(start, end, true);
    at = end;
  }
  piece(at, snippet.text.size(), false);
  return pieces;
}

}  // namespace

// An empty reason is sent as null.
json entryJson(const IndexedFile& file) {
  return {{"path", decodeUtf8(file.path)},
          {"name", decodeUtf8(file.title)},
          {"kind", file.kind},
          {"reason", file.reason.empty() ? json(nullptr) : json(decodeUtf8(file.reason))},
          {"size", file.size},
          {"date", file.date},
          {"model", decodeUtf8(file.model)},
          {"messages", file.messages},
          {"marks",
           {{"images", file.marks.images},
            {"attachments", file.marks.attachments},
            {"branches", file.marks.branches},
            {"errors", file.marks.errors}}}};
}

json resultJson(const ConversationHits& conversation) {
  json result = entryJson(conversation.file);
  json hits = json::array();
  for (const MessageHit& hit : conversation.hits) {
    hits.push_back({{"number", hit.number}, {"role", hit.role}, {"pieces", piecesOf(hit.snippet)}});
  }
  result["hits"] = std::move(hits);
  return result;
}

json stateJson(const FolderList& folders, const Indexing& indexing, const RefreshReport& last,
               const std::optional<Problem>& listProblem) {
  json listed = json::array();
  for (const LibraryFolder& folder : folders.folders()) {
    json excluded = json::array();
    for (const std::string& out : folder.excluded) excluded.push_back(decodeUtf8(out));
    listed.push_back({{"path", decodeUtf8(folder.path)}, {"excluded", std::move(excluded)}});
  }
  json problems = json::array();
  if (listProblem) problems.push_back(problemJson(*listProblem));
  for (const Problem& problem : last.problems) {
    // The folder list's own problem counts towards the limit, so with it at most 99 of the
    // report's follow. The counts below still cover the whole run.
    if (problems.size() == kShownProblems) break;
    problems.push_back(problemJson(problem));
  }
  // The error text is sent only in the failed state, so one left over from an earlier run would
  // not reach the page.
  const bool failed = indexing.state == Indexing::State::failed;
  return {{"folders", std::move(listed)},
          {"indexing",
           {{"state", stateName(indexing.state)},
            {"done", indexing.done},
            {"total", indexing.total},
            {"error", failed ? json(decodeUtf8(indexing.error)) : json(nullptr)}}},
          {"counts",
           {{"archives", last.archives},
            {"others", last.others},
            {"tooLarge", last.tooLarge},
            {"unreadable", last.unreadable}}},
          {"problems", std::move(problems)}};
}

}  // namespace qm::library
