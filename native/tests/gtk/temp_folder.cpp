#include "temp_folder.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>

#include "glib/handles.h"

namespace qm::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix) {
  GError* error = nullptr;
  const glib::CharPtr made(g_dir_make_tmp((std::string(prefix) + "-XXXXXX").c_str(), &error));
  const glib::ErrorPtr owned(error);
  if (!made)
    throw std::runtime_error(std::string("cannot make a temporary folder: ") + owned->message);
  path_ = made.get();
}

TempFolder::~TempFolder() {
  // A folder without the owner's rights cannot be emptied, so they come back
  // first, each before the walk goes into it. Links are not followed: what
  // they point to is not the test's.
  std::error_code failed;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, failed);
  for (auto entry = fs::recursive_directory_iterator(path_, failed);
       !failed && entry != fs::recursive_directory_iterator(); entry.increment(failed)) {
    if (entry->symlink_status(failed).type() == fs::file_type::directory) {
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, failed);
    }
  }
  if (!failed) fs::remove_all(path_, failed);
  if (failed)
    std::fprintf(stderr, "cannot remove %s: %s\n", path_.c_str(), failed.message().c_str());
}

}  // namespace qm::test
