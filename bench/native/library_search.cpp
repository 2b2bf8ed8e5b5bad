// The library index's search as the library view runs it, timed inside the
// process: the command line's --search prints every hit of every
// conversation, where the view asks for the first conversations only.
//
//   quillmark-bench-search WORDS [CONVERSATIONS]
//
// Searches the application's own index (in $XDG_CACHE_HOME) and prints one
// line of JSON: the time to open the index, the search's time, and how many
// conversations and messages it gave.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "core/settings.h"
#include "library/index.h"
#include "library/index_database.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: quillmark-bench-search WORDS [CONVERSATIONS]\n", stderr);
    return 2;
  }
  qm::library::SearchOptions options;
  options.conversations = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 20;

  const auto opening = Clock::now();
  auto index =
      qm::library::Index::open(qm::library::defaultIndexFolder(qm::kAppSettings.identifier));
  if (qm::isError(index)) {
    std::fprintf(stderr, "quillmark-bench-search: %s\n",
                 std::get<qm::Error>(index).message.c_str());
    return 2;
  }
  const double openMs = msSince(opening);

  const auto searching = Clock::now();
  const auto found = std::get<qm::library::Index>(index).search(argv[1], options);
  const double searchMs = msSince(searching);
  if (qm::isError(found)) {
    std::fprintf(stderr, "quillmark-bench-search: %s\n",
                 std::get<qm::Error>(found).message.c_str());
    return 2;
  }
  const auto& conversations = std::get<std::vector<qm::library::ConversationHits>>(found);
  std::size_t messages = 0;
  for (const auto& conversation : conversations) messages += conversation.hits.size();
  std::printf("{\"openMs\": %.3f, \"searchMs\": %.3f, \"conversations\": %zu, \"messages\": %zu}\n",
              openMs, searchMs, conversations.size(), messages);
  return 0;
}
