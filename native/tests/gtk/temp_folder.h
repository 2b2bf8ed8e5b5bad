#pragma once

#include <filesystem>
#include <string_view>

namespace qm::test {

// A new, empty folder under the temporary folder, removed with all it holds
// when this goes, even where a test took away the owner's rights to a folder
// inside it.
class TempFolder {
 public:
  // Throws when the folder cannot be made. The folder's name starts with
  // `prefix`, to tell which test left it if it stays behind.
  explicit TempFolder(std::string_view prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qm::test
