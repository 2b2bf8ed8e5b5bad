/*
 * Answers the page's service calls for one window by passing them to the dialogs, the file writer,
 * the link handler and the shared library. Library calls first check that a library is set and
 * otherwise reply with an error at once. Dialogs and the check before opening an archive can
 * answer after this object is gone, so callbacks that need it hold the shared cell self_, which
 * the destructor nulls, and test it before touching a member.
 */
#include "gtk/services/services.h"

#include <utility>

#include "gtk/services/file_writer.h"
#include "gtk/services/folder_dialog.h"
#include "gtk/services/library_host.h"
#include "gtk/services/link_opener.h"
#include "gtk/services/message_box.h"
#include "gtk/services/save_dialog.h"
#include "gtk/window/archive_chooser.h"

namespace qm::gtk {
namespace {

Error noLibrary() { return Error{"the library is not available in this window"}; }

}  // namespace

void GtkServices::saveDialog(const SaveDialogOptions& options, PathReply reply) {
  showSaveDialog(
      parent_, options, folders_->saveStart(),
      [folders = folders_, reply = std::move(reply)](Result<std::optional<std::string>> result) {
        // Looked at before the result is moved into the reply. A cancel or an error leaves the
        // remembered folder as it was.
        const auto* chosen = std::get_if<std::optional<std::string>>(&result);
        if (chosen != nullptr && chosen->has_value()) folders->savedTo(**chosen);
        reply(std::move(result));
      });
}

void GtkServices::messageBox(const std::string& text, const std::string& title, Reply reply) {
  showMessageBox(parent_, text, title, std::move(reply));
}

void GtkServices::writeTextFile(const std::string& path, std::string text, Reply reply) {
  writeTextFileInBackground(path, std::move(text), std::move(reply));
}

void GtkServices::openLink(const std::string& address, Reply reply) {
  openWithDefaultHandler(parent_, address, std::move(reply));
}

void GtkServices::folderDialog(std::string_view title, const std::string& startFolder,
                               PathReply reply) {
  showFolderDialog(parent_, title, startFolder, std::move(reply));
}

void GtkServices::libraryState(Reply reply) {
  if (library_ == nullptr) return reply(noLibrary());
  reply(library_->state());
}

// `use` is the LibraryHost method that gets the folder, so adding and excluding share the dialog,
// the cancel and the checks.
void GtkServices::withChosenFolder(std::string_view title, const std::string& startFolder,
                                   Reply reply,
                                   Result<nlohmann::json> (LibraryHost::*use)(const std::string&)) {
  if (library_ == nullptr) return reply(noLibrary());
  folderDialog(
      title, startFolder,
      [self = self_, use, reply = std::move(reply)](Result<std::optional<std::string>> chosen) {
        if (const Error* error = std::get_if<Error>(&chosen)) return reply(*error);
        const auto& folder = std::get<std::optional<std::string>>(chosen);
        // A cancel replies with null, while a change that went through replies with the library's
        // new state.
        if (!folder) return reply(nlohmann::json(nullptr));
        // The library may have been unset, or the services destroyed, while the dialog was open.
        // *self has to be tested first, as the second test reads through it.
        if (*self == nullptr || (*self)->library_ == nullptr) return reply(noLibrary());
        reply(((*self)->library_->*use)(*folder));
      });
}

void GtkServices::libraryAddFolder(Reply reply) {
  withChosenFolder(kLibraryFolderTitle, g_get_home_dir(), std::move(reply),
                   &LibraryHost::addFolder);
}

// `folder` is just where the dialog starts; the one excluded is the folder picked in it.
void GtkServices::libraryExcludeFolder(const std::string& folder, Reply reply) {
  withChosenFolder(kExcludeFolderTitle, folder, std::move(reply), &LibraryHost::excludeFolder);
}

void GtkServices::libraryRemoveFolder(const std::string& path, Reply reply) {
  if (library_ == nullptr) return reply(noLibrary());
  reply(library_->removeFolder(path));
}

void GtkServices::libraryFiles(Reply reply) {
  if (library_ == nullptr) return reply(noLibrary());
  library_->files(std::move(reply));
}

void GtkServices::librarySearch(const LibraryQuery& query, Reply reply) {
  if (library_ == nullptr) return reply(noLibrary());
  library_->search(query, std::move(reply));
}

void GtkServices::libraryOpen(const std::string& path, Reply reply) {
  if (library_ == nullptr) return reply(noLibrary());
  library_->checkOpenable(
      path, [self = self_, path, reply = std::move(reply)](std::optional<Error> refused) {
        if (refused) return reply(*refused);
        // The check answers later, so the chooser is looked up now rather than when the call came
        // in.
        if (*self == nullptr || (*self)->chooser_ == nullptr) {
          return reply(Error{"cannot open " + path + ": the window has no archive chooser"});
        }
        ArchiveChooser& chooser = *(*self)->chooser_;
        chooser.answerNextWith(path);
        chooser.open();
        reply(nlohmann::json(nullptr));
      });
}

}  // namespace qm::gtk
