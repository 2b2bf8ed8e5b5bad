#pragma once

// The library as the page reads it over the bridge: the entries, the search
// results and the state, as JSON values. Paths and names that are no UTF-8
// are shown with U+FFFD in place of what is not.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "library/folder_list.h"
#include "library/index.h"
#include "library/indexer.h"

namespace qm::library {

// The state's "indexing" member.
struct Indexing {
  enum class State { idle, running, elsewhere, failed } state = State::idle;
  std::size_t done = 0;
  std::size_t total = 0;
  std::string error;  // when failed
};

// At most this many problems go to the page.
inline constexpr std::size_t kShownProblems = 100;

nlohmann::json entryJson(const IndexedFile& file);
nlohmann::json resultJson(const ConversationHits& conversation);
// `listProblem` comes first among the problems: the folder list's own.
nlohmann::json stateJson(const FolderList& folders, const Indexing& indexing,
                         const RefreshReport& last, const std::optional<Problem>& listProblem);

}  // namespace qm::library
