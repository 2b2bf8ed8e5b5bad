#include "gtk/services/folder_dialog.h"

#include <memory>
#include <utility>

#include "gtk/gobject_ptr.h"
#include "gtk/services/dialog_parent.h"

namespace qm::gtk {
namespace {

// One open folder chooser and its reply, freed with the chooser's "response"
// handler when GObject destroys the chooser, answered or not.
struct FolderDialog {
  GObjectPtr<GtkFileChooserNative> chooser;
  PathReply reply;
  bool settled = false;

  void settle(Result<std::optional<std::string>> result) {
    if (std::exchange(settled, true)) return;
    reply(std::move(result));
  }
};

Result<std::optional<std::string>> chosenFolder(GtkFileChooser* chooser) {
  auto file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(chooser));
  CharPtr path(file ? g_file_get_path(file.get()) : nullptr);
  if (!path) return Error{"the folder chooser returned no local folder"};
  // The page receives the path as text and names it back.
  if (!g_utf8_validate(path.get(), -1, nullptr)) {
    return Error{"the chosen folder's path is not valid UTF-8"};
  }
  return std::optional<std::string>(path.get());
}

// GTK 4.8 keeps a reference to a folder chooser's start folder that it never
// lets go of (the save dialog, given its folder the same way, lets go); the
// leak checks name this function for it.
[[gnu::noinline]] void startIn(GtkFileChooser* chooser, const std::string& folder) {
  auto start = GObjectPtr<GFile>::adopt(g_file_new_for_path(folder.c_str()));
  gtk_file_chooser_set_current_folder(chooser, start.get(), nullptr);
}

void onResponse(GtkNativeDialog* native, int response, gpointer data) {
  auto* dialog = static_cast<FolderDialog*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    dialog->settle(chosenFolder(GTK_FILE_CHOOSER(native)));
  } else {
    dialog->settle(std::optional<std::string>());
  }
  gtk_native_dialog_destroy(native);  // frees `dialog` through onDialogGone
}

void onDialogGone(gpointer data, GClosure* /*closure*/) {
  std::unique_ptr<FolderDialog> dialog(static_cast<FolderDialog*>(data));
  dialog->settle(Error{"the folder chooser was closed without an answer (its window went away)"});
}

}  // namespace

void showFolderDialog(GtkWindow* parent, std::string_view title, const std::string& startFolder,
                      PathReply reply) {
  auto chooser = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      std::string(title).c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  startIn(GTK_FILE_CHOOSER(chooser.get()), startFolder);

  auto* dialog = new FolderDialog{chooser, std::move(reply)};
  closeWithParent(GTK_NATIVE_DIALOG(chooser.get()), parent);
  g_signal_connect_data(chooser.get(), "response", G_CALLBACK(onResponse), dialog, onDialogGone,
                        GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
}

}  // namespace qm::gtk
