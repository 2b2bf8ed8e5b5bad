#pragma once

// The library's folders as the user chose them: each folder with the
// sub-folders left out of it, kept in one small JSON file in the
// application's data folder (not the cache: deleting the cache costs only a
// rebuild of the index, never the user's choices).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "library/file_walk.h"

namespace qm::library {

struct LibraryFolder {
  std::string path;                   // absolute
  std::vector<std::string> excluded;  // absolute, below `path`
};

// Whether `path` lies strictly below `folder` (absolute paths, lexically;
// a "." or ".." after the folder's name never does).
bool isBelow(std::string_view path, std::string_view folder);

class FolderList {
 public:
  const std::vector<LibraryFolder>& folders() const { return folders_; }
  std::vector<std::string> roots() const;
  std::vector<std::string> excluded() const;

  // Adds a folder at the end; false when it is listed already.
  bool add(std::string folder);
  // Leaves `folder` out of the library folder it lies below; refused when it
  // lies below none. False when it is left out already.
  Result<bool> exclude(std::string folder);
  // Removes a library folder, or an exclusion (its folder is included
  // again); any other path is refused.
  Result<bool> remove(std::string_view path);
  // Whether `path` lies below a library folder and below none of its
  // exclusions.
  bool covers(std::string_view path) const;

 private:
  std::vector<LibraryFolder> folders_;
  friend struct FolderListFile;
};

// The list in `file`: {"folders": [{"path": text, "excluded": [text]}]}. A
// missing file is an empty list; one that cannot be read or understood is an
// empty list too, with the problem saying why.
struct LoadedFolders {
  FolderList list;
  std::optional<Problem> problem;
};
LoadedFolders loadFolderList(const std::string& file);

// Replaces `file` atomically, making its folder when missing.
Result<bool> saveFolderList(const std::string& file, const FolderList& list);

// Where the list lives: library-folders.json in the data folder named after
// the application's identifier, beside the web view's profile;
// XDG_DATA_HOME moves it, as for every program.
std::string defaultFolderListFile(std::string_view identifier);

}  // namespace qm::library
