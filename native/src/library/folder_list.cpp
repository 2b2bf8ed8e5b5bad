/*
 * Keeps the library's folders, each with the folders left out of it, and stores them as JSON.
 * Paths are compared as text, without touching the disk, and isBelow is the test that both exclude
 * and covers rest on. loadFolderList reads the file through FolderListFile, which fills the list's
 * private folders_, and saveFolderList writes the same shape back. Changing a list does not save
 * it; the caller does that.
 */
#include "library/folder_list.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <utility>

#include "glib/handles.h"

namespace qm::library {

using nlohmann::json;

namespace {

// "." and ".." would make a path that starts with a folder's name lead
// anywhere.
bool hasDotSegment(std::string_view path) {
  // Cuts at the slashes and compares whole segments: "/a/../b" gives "", "a" and "..", a hit,
  // while "/a/..b" and "/a/.git" pass.
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// Strictly below: a folder is not below itself, with or without a slash at the end. The slash has
// to follow the folder's name directly, so "/home/ab" is not below "/home/a".
bool isBelow(std::string_view path, std::string_view folder) {
  // "/" becomes an empty base, so that the slash looked for is the path's first character.
  const std::string_view base = folder == "/" ? std::string_view() : folder;
  return path.size() > base.size() + 1 && path.starts_with(base) && path[base.size()] == '/' &&
         !hasDotSegment(path.substr(base.size()));
}

std::vector<std::string> FolderList::roots() const {
  std::vector<std::string> roots;
  for (const LibraryFolder& folder : folders_) roots.push_back(folder.path);
  return roots;
}

std::vector<std::string> FolderList::excluded() const {
  std::vector<std::string> excluded;
  for (const LibraryFolder& folder : folders_) {
    excluded.insert(excluded.end(), folder.excluded.begin(), folder.excluded.end());
  }
  return excluded;
}

// False when this very path is already a library folder. Nothing else is compared, so a folder
// below an existing one can be added.
bool FolderList::add(std::string folder) {
  if (std::ranges::any_of(folders_, [&](const auto& each) { return each.path == folder; })) {
    return false;
  }
  folders_.push_back({std::move(folder), {}});
  return true;
}

// The first library folder the path lies below takes it. True means the list changed, false that
// this folder already had it, and an error that no folder contains it.
Result<bool> FolderList::exclude(std::string folder) {
  for (LibraryFolder& each : folders_) {
    if (!isBelow(folder, each.path)) continue;
    if (std::ranges::find(each.excluded, folder) != each.excluded.end()) return false;
    each.excluded.push_back(std::move(folder));
    return true;
  }
  return Error{"cannot leave out " + folder + ": it lies below none of the library's folders"};
}

// Library folders are looked through first, and erasing one drops its excluded folders with it.
// Otherwise the path is taken off an excluded list, which brings that folder back into the
// library.
Result<bool> FolderList::remove(std::string_view path) {
  const auto folder = std::ranges::find(folders_, path, &LibraryFolder::path);
  if (folder != folders_.end()) {
    folders_.erase(folder);
    return true;
  }
  for (LibraryFolder& each : folders_) {
    const auto excluded = std::ranges::find(each.excluded, path);
    if (excluded == each.excluded.end()) continue;
    each.excluded.erase(excluded);
    return true;
  }
  return Error{"cannot remove " + std::string(path) +
               ": it is neither a library folder nor one left out of it"};
}

// With "/a" in the library and "/a/b" left out, "/a/d.json" is covered and "/a/b/c.json" is not.
bool FolderList::covers(std::string_view path) const {
  return std::ranges::any_of(folders_, [&](const LibraryFolder& folder) {
    return isBelow(path, folder.path) &&
           std::ranges::none_of(folder.excluded,
                                [&](const std::string& out) { return isBelow(path, out); });
  });
}

struct FolderListFile {
  // Returns what is wrong with the document, or nothing when all of it was read. On an error the
  // folders read so far stay in `list`, so the caller has to discard it.
  static std::optional<std::string> read(const json& document, FolderList& list) {
    // On a value that is no object, find gives end() and does not throw, so it may come before the
    // type test.
    const auto folders = document.find("folders");
    if (!document.is_object() || folders == document.end() || !folders->is_array()) {
      return "no list of folders in it";
    }
    for (const json& folder : *folders) {
      const auto path = folder.find("path");
      const auto excluded = folder.find("excluded");
      if (!folder.is_object() || path == folder.end() || !path->is_string() ||
          excluded == folder.end() || !excluded->is_array()) {
        return "a folder without a path or its list of excluded folders";
      }
      LibraryFolder read{path->get<std::string>(), {}};
      for (const json& out : *excluded) {
        if (!out.is_string()) return "an excluded folder that is no path";
        read.excluded.push_back(out.get<std::string>());
      }
      list.folders_.push_back(std::move(read));
    }
    return std::nullopt;
  }
};

LoadedFolders loadFolderList(const std::string& file) {
  LoadedFolders loaded;
  gchar* bytes = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &bytes, &size, &error)) {
    const glib::ErrorPtr failure(error);
    // No file yet means an empty list and no problem, as on a first start; other failures are
    // reported.
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      loaded.problem =
          Problem{file, std::string("cannot read the library's folders: ") + error->message};
    }
    return loaded;
  }
  const glib::CharPtr owned(bytes);
  // The size is passed on, so the text does not end at a zero byte; bad JSON comes back as
  // discarded, not as an exception.
  const json document = json::parse(std::string_view(bytes, size), nullptr, false);
  const std::optional<std::string> wrong =
      document.is_discarded() ? "it is no JSON" : FolderListFile::read(document, loaded.list);
  if (wrong) {
    // Drops whatever was read before the fault, so a broken file never yields half a list.
    loaded.list = FolderList();
    loaded.problem = Problem{file, "cannot read the library's folders: " + *wrong +
                                       "; it is left as it is until the list is changed"};
  }
  return loaded;
}

Result<bool> saveFolderList(const std::string& file, const FolderList& list) {
  json folders = json::array();
  for (const LibraryFolder& folder : list.folders()) {
    // A folder with nothing left out is written with an empty array, because reading insists on
    // both members.
    folders.push_back({{"path", folder.path}, {"excluded", folder.excluded}});
  }
  const std::string text = json{{"folders", folders}}.dump(2) + "\n";
  const glib::CharPtr folder(g_path_get_dirname(file.c_str()));
  // Succeeds when the folder is already there; what it creates is open to the owner alone.
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) {
    return Error{"cannot create " + std::string(folder.get()) + ": " + g_strerror(errno)};
  }
  GError* error = nullptr;
  // CONSISTENT replaces the file in one step, so an interrupted save leaves the old list or the
  // new one, not a mixture.
  if (!g_file_set_contents_full(file.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    const glib::ErrorPtr failure(error);
    return Error{"cannot save the library's folders: " + std::string(error->message)};
  }
  return true;
}

// Builds the path only; the folder named by the identifier is created when the list is first
// saved.
std::string defaultFolderListFile(std::string_view identifier) {
  const glib::CharPtr path(g_build_filename(g_get_user_data_dir(), std::string(identifier).c_str(),
                                            "library-folders.json", nullptr));
  return path.get();
}

}  // namespace qm::library
