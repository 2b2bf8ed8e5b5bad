#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/bridge.h"

namespace qm {

// The archive chooser's texts.
inline constexpr std::string_view kChooserTitle = "选择对话存档";
inline constexpr std::string_view kArchiveFilterName = "JSON 存档";
inline constexpr std::string_view kArchiveExtension = "json";
inline constexpr std::string_view kAllFilesFilterName = "所有文件";

// The library's folder chooser: a folder to add, or one to leave out.
inline constexpr std::string_view kLibraryFolderTitle = "选择要加入文件库的文件夹";
inline constexpr std::string_view kExcludeFolderTitle = "选择文件库中不再包含的文件夹";

// The first non-empty extension of any filter, in order: what the dialog's
// title names and what a chosen name without an extension gets.
std::optional<std::string> defaultExtension(const SaveDialogOptions& options);

// The message box of a print that failed, with the reason after the text.
inline constexpr std::string_view kPrintFailedTitle = "打印失败";
inline constexpr std::string_view kPrintFailedText = "对话未能打印：";

// The save dialog's title, by what the page's filter asks to save.
std::string_view saveDialogTitle(const SaveDialogOptions& options);

// The name the user chose with the default extension added when it has none
// ("notes" -> "notes.md"; "notes.txt" and "notes.md" stay).
std::string withDefaultExtension(const std::string& path, const SaveDialogOptions& options);

// Where the dialogs start, from what the user chose earlier in this run:
// nothing is remembered across runs.
class DialogFolders {
 public:
  explicit DialogFolders(std::string home) : home_(std::move(home)) {}

  void archiveChosen(std::string_view path);
  void savedTo(std::string_view path);

  // The folder of the archive chosen last, else the home folder.
  std::string chooserStart() const;
  // The folder of the archive chosen last, else the folder saved into last,
  // else the home folder.
  std::string saveStart() const;

 private:
  std::string home_;
  std::optional<std::string> archiveFolder_;
  std::optional<std::string> saveFolder_;
};

}  // namespace qm
