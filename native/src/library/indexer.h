#pragma once

// Brings the index up to date with the files below some folders. Unchanged
// files (same size and modification time) are not read. A changed or new
// file is read once: its first bytes say whether it can be an archive, its
// content hash whether it is an archive the index holds under a name that
// has gone (a rename: only the path changes), and only then is it
// extracted. Files gone from the folders leave the index. The archives are
// only ever read.
//
// It opens its own connection and its own JavaScriptCore context, so it can
// run on any one thread while others search; each batch of archives is
// committed as it is done, so searches see the index grow.

#include <cstddef>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "library/file_walk.h"

namespace qm::library {

struct RefreshProgress {
  std::size_t done;   // files looked at so far
  std::size_t total;  // files found below the folders
  std::string_view path;
};

using ProgressCallback = std::function<void(const RefreshProgress&)>;

struct RefreshReport {
  // Another instance holds the index for writing: nothing was done, and
  // the index can be searched as it stands.
  bool elsewhere = false;
  std::size_t archives = 0;  // below the folders, now in the index
  std::size_t read = 0;      // archives extracted in this run
  std::size_t renamed = 0;
  std::size_t removed = 0;           // files gone from the folders, dropped
  std::size_t others = 0;            // files that are no archive, not FIFOs and the like included
  std::size_t tooLarge = 0;          // listed, not read
  std::size_t unreadable = 0;        // listed, could not be read
  std::vector<Problem> problems;     // files and folders that could not be read
  std::vector<std::string> folders;  // every folder the walk read
};

// Files larger than this are listed as too large and never read.
inline constexpr std::int64_t kLargestArchive = std::int64_t{2} << 30;

// Refreshes the index in `indexFolder` for the files below `folders`
// (absolute paths), leaving out those below `excluded` (which leave the
// index); files of other folders in the index stay as they are.
// `progress` is called on this thread before each file. A corrupt index is
// rebuilt and the refresh runs again from nothing.
Result<RefreshReport> refreshIndex(const std::string& indexFolder,
                                   std::span<const std::string> folders,
                                   const ProgressCallback& progress, std::stop_token stop = {},
                                   std::span<const std::string> excluded = {});

}  // namespace qm::library
