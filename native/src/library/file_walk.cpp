/*
 * Walks directory trees with a stack of its own instead of recursion and gathers the regular
 * files, each with its size and modification time. One Walk serves every root in turn, so its sets
 * of seen device and inode pairs span them all, and a root already reached from an earlier one
 * adds nothing. A folder that cannot be read becomes an entry in the result and the walk goes on.
 * A stop request is looked at between folders, so the folder being read is finished first.
 */
#include "library/file_walk.h"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "glib/handles.h"

namespace qm::library {
namespace {

using Identity = std::pair<dev_t, ino_t>;

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The file system's root already ends in a slash: "/" and "etc" give "/etc", while "/home" and "a"
// give "/home/a".
std::string childPath(const std::string& folder, const char* name) {
  return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

class Walk {
 public:
  // Left-out folders are known by what they are, not by the road to them: a
  // link from elsewhere to one must not bring it back in.
  Walk(std::stop_token stop, std::span<const std::string> excluded) : stop_(std::move(stop)) {
    for (const std::string& folder : excluded) {
      struct stat status {};
      if (::stat(folder.c_str(), &status) == 0) excluded_.insert({status.st_dev, status.st_ino});
    }
  }

  void root(const std::string& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
      result_.problems.push_back({folder, g_strerror(errno)});
      return;
    }
    if (!S_ISDIR(status.st_mode)) {
      result_.problems.push_back({folder, "not a folder"});
      return;
    }
    if (!folders_.insert({status.st_dev, status.st_ino}).second) return;
    pending_.push_back(folder);
    while (!pending_.empty() && !stop_.stop_requested()) {
      // Moved out before the call, because readFolder pushes onto pending_, which may move its
      // storage.
      const std::string next = std::move(pending_.back());
      pending_.pop_back();
      readFolder(next);
    }
  }

  WalkResult take() {
    std::ranges::sort(result_.files, {}, &FoundFile::path);
    return std::move(result_);
  }

 private:
  void readFolder(const std::string& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
      result_.problems.push_back(
          {folder, std::string("cannot read the folder: ") + g_strerror(errno)});
      return;
    }
    result_.folders.push_back(folder);
    std::vector<std::string> subfolders;
    while (const dirent* entry = ::readdir(directory)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = childPath(folder, entry->d_name);
      struct stat status {};
      // stat follows links: what a link points at is what counts.
      if (::stat(path.c_str(), &status) != 0) {
        ++result_.notRegular;
        continue;
      }
      const Identity identity{status.st_dev, status.st_ino};
      if (S_ISDIR(status.st_mode)) {
        // The insert comes last so that a folder refused for its name is not recorded as seen: a
        // link with a visible name can still lead to it.
        if (!name.starts_with('.') && !excluded_.contains(identity) &&
            folders_.insert(identity).second) {
          subfolders.push_back(path);
        }
      } else if (!S_ISREG(status.st_mode)) {
        ++result_.notRegular;
      } else if (files_.insert(identity).second) {
        // A file with several hard links is listed under whichever name is met first. Names
        // starting with a dot are taken here, unlike for folders.
        result_.files.push_back({path, status.st_size, nanoseconds(status.st_mtim)});
      }
    }
    ::closedir(directory);
    // Taken from the back: the first by name is walked first.
    std::ranges::sort(subfolders, std::greater<>());
    // With a, b and c the stack receives c, b, a: a is popped next and its own subfolders land
    // above b, so all of a is walked before b.
    for (std::string& subfolder : subfolders) pending_.push_back(std::move(subfolder));
  }

  std::stop_token stop_;
  WalkResult result_;
  std::set<Identity> folders_;
  std::set<Identity> files_;
  std::vector<std::string> pending_;
  std::set<Identity> excluded_;
};

}  // namespace

std::string absoluteFolder(const std::string& folder) {
  const glib::CharPtr absolute(g_canonicalize_filename(folder.c_str(), nullptr));
  return absolute.get();
}

WalkResult walkFolders(std::span<const std::string> folders, std::stop_token stop,
                       std::span<const std::string> excluded) {
  Walk walk(std::move(stop), excluded);
  for (const std::string& folder : folders) walk.root(folder);
  return walk.take();
}

}  // namespace qm::library
