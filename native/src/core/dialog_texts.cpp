#include "core/dialog_texts.h"

#include <filesystem>

namespace qm {
namespace {

std::string folderOf(std::string_view path) {
  return std::filesystem::path(path).parent_path().string();
}

}  // namespace

std::string_view saveDialogTitle(const SaveDialogOptions& options) {
  const std::string* extension = nullptr;
  for (const FileFilter& filter : options.filters) {
    if (!filter.extensions.empty()) {
      extension = &filter.extensions.front();
      break;
    }
  }
  if (extension != nullptr && *extension == "md") return "导出 Markdown 文档";
  if (extension != nullptr && *extension == "html") return "导出离线网页文档";
  return "导出文件";
}

void DialogFolders::archiveChosen(std::string_view path) { archiveFolder_ = folderOf(path); }

void DialogFolders::savedTo(std::string_view path) { saveFolder_ = folderOf(path); }

std::string DialogFolders::chooserStart() const { return archiveFolder_.value_or(home_); }

std::string DialogFolders::saveStart() const {
  if (archiveFolder_) return *archiveFolder_;
  return saveFolder_.value_or(home_);
}

}  // namespace qm
