#include "gtk/services/services.h"

#include <utility>

#include "gtk/services/file_writer.h"
#include "gtk/services/link_opener.h"
#include "gtk/services/message_box.h"
#include "gtk/services/save_dialog.h"

namespace qm::gtk {

void GtkServices::saveDialog(const SaveDialogOptions& options, PathReply reply) {
  showSaveDialog(
      parent_, options, folders_->saveStart(),
      [folders = folders_, reply = std::move(reply)](Result<std::optional<std::string>> result) {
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

}  // namespace qm::gtk
