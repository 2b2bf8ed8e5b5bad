#pragma once

// Every file below a set of folders, at any depth, with any name: what the
// library looks at. Hidden folders (a name starting with a dot) are not
// entered. Symbolic links are followed, and each folder and each file is
// taken once, by its device and inode, so a link back up the tree ends
// there and a file reached by two roads is listed once. Only regular files
// are listed: a FIFO or a device could block a reader or never end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace qm::library {

struct FoundFile {
  std::string path;
  std::int64_t size;
  std::int64_t modified;  // nanoseconds since the epoch
};

struct Problem {
  std::string path;
  std::string reason;
};

struct WalkResult {
  std::vector<FoundFile> files;      // sorted by path
  std::vector<std::string> folders;  // every folder read, the roots included
  std::size_t notRegular = 0;        // FIFOs, devices, sockets, dangling links
  std::vector<Problem> problems;     // folders that could not be read
};

// The folders as given, made absolute against the current folder
// (lexically: "..", "." and repeated slashes go; links stay).
std::string absoluteFolder(const std::string& folder);

// Walks `folders` (absolute), never entering one of `excluded` (absolute),
// whichever road leads to it. Stops early, with what it found so far, when
// `stop` is requested.
WalkResult walkFolders(std::span<const std::string> folders, std::stop_token stop = {},
                       std::span<const std::string> excluded = {});

}  // namespace qm::library
