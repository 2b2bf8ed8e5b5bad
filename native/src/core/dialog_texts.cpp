/*
 * Works out the file dialogs' titles, completed file names and start folders. The save title and
 * the completed name both rest on defaultExtension, so they agree on the type being saved.
 * DialogFolders keeps only the parent folders of the paths it is told about, and falls back to the
 * home folder until then.
 */
#include "core/dialog_texts.h"

#include <filesystem>

namespace qm {
namespace {

std::string folderOf(std::string_view path) {
  return std::filesystem::path(path).parent_path().string();
}

}  // namespace

std::optional<std::string> defaultExtension(const SaveDialogOptions& options) {
  for (const FileFilter& filter : options.filters) {
    for (const std::string& extension : filter.extensions) {
      if (!extension.empty()) return extension;
    }
  }
  return std::nullopt;
}

std::string_view saveDialogTitle(const SaveDialogOptions& options) {
  const std::optional<std::string> extension = defaultExtension(options);
  // An empty optional equals neither text, so filters without an extension get the general title.
  if (extension == "md") return "导出 Markdown 文档";
  if (extension == "html") return "导出离线网页文档";
  return "导出文件";
}

std::string withDefaultExtension(const std::string& path, const SaveDialogOptions& options) {
  const std::optional<std::string> extension = defaultExtension(options);
  if (!extension) return path;
  // Only the last path component is examined: "my.folder/notes" still becomes
  // "my.folder/notes.md".
  const std::string base = std::filesystem::path(path).filename().string();
  // A leading dot names a hidden file, not an extension.
  if (base.find('.', 1) != std::string::npos) return path;
  return path + "." + *extension;
}

void DialogFolders::archiveChosen(std::string_view path) { archiveFolder_ = folderOf(path); }

void DialogFolders::savedTo(std::string_view path) { saveFolder_ = folderOf(path); }

std::string DialogFolders::chooserStart() const { return archiveFolder_.value_or(home_); }

std::string DialogFolders::saveStart() const {
  // An archive's folder wins even over a folder saved into more recently.
  if (archiveFolder_) return *archiveFolder_;
  return saveFolder_.value_or(home_);
}

}  // namespace qm
