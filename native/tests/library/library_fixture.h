#pragma once

// Archives written into a temporary folder, an index beside them, and the
// steps the tests take on both.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../gtk/temp_folder.h"
#include "library/index.h"
#include "library/indexer.h"

namespace qm::library {

namespace fs = std::filesystem;

// A content list of turns, in the layout the reader reads first: each
// pair a prompt and a reply, the reply's thinking given when not empty.
inline std::string conversation(const std::vector<std::string>& texts,
                                const std::string& thinking = "") {
  nlohmann::json turns = nlohmann::json::array();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const bool model = i % 2 == 1;
    nlohmann::json parts = nlohmann::json::array();
    if (model && !thinking.empty()) parts.push_back({{"text", thinking}, {"thought", true}});
    parts.push_back({{"text", texts[i]}});
    turns.push_back({{"role", model ? "model" : "user"}, {"parts", parts}});
  }
  return nlohmann::json{{"contents", turns}}.dump();
}

inline void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class LibraryTest : public testing::Test {
 protected:
  fs::path archives() const { return temp_.path() / "archives"; }
  std::string indexFolder() const { return (temp_.path() / "index").string(); }

  RefreshReport refresh(const ProgressCallback& progress = {}) {
    const std::vector<std::string> folders{archives().string()};
    fs::create_directories(archives());
    auto report = refreshIndex(indexFolder(), folders, progress);
    if (isError(report)) {
      ADD_FAILURE() << std::get<Error>(report).message;
      return {};
    }
    return std::get<RefreshReport>(std::move(report));
  }

  Index index() {
    auto opened = Index::open(indexFolder());
    if (isError(opened)) throw std::runtime_error(std::get<Error>(opened).message);
    return std::get<Index>(std::move(opened));
  }

  // Each hit as "path below the archives:message number", best first.
  std::vector<std::string> hits(const std::string& typed, SearchOptions options = {}) {
    const auto found = index().search(typed, options);
    if (isError(found)) {
      ADD_FAILURE() << typed << ": " << std::get<Error>(found).message;
      return {};
    }
    std::vector<std::string> lines;
    for (const ConversationHits& each : std::get<std::vector<ConversationHits>>(found)) {
      for (const MessageHit& hit : each.hits) {
        lines.push_back(fs::path(each.file.path).lexically_relative(archives()).string() + ":" +
                        std::to_string(hit.number));
      }
    }
    return lines;
  }

  test::TempFolder temp_{"quillmark-library"};
};

}  // namespace qm::library
