/*
 * Runs one modal save dialog from setup to a single answer. showSaveDialog sets up the native
 * chooser, ties a heap-allocated SaveDialog to its "response" handler and shows it. onResponse
 * turns the user's action into a path, a cancel or an error, then destroys the chooser, which
 * leads to onDialogGone and frees the record. Both callbacks go through settle, so whichever comes
 * first decides the reply.
 */
#include "gtk/services/save_dialog.h"

#include <memory>
#include <utility>

#include "core/dialog_texts.h"
#include "gtk/gobject_ptr.h"
#include "gtk/services/dialog_parent.h"

namespace qm::gtk {
namespace {

// One open save dialog and its reply. It is owned by the chooser's
// "response" handler and freed by that handler's destroy notify, which GObject
// runs when the chooser is destroyed, answered or not, also when its parent
// goes.
struct SaveDialog {
  // showSaveDialog drops its own reference on return, so this one keeps the chooser alive while it
  // is open. The chooser's handler in turn owns this struct; destroying the chooser disconnects
  // the handler and ends that cycle.
  GObjectPtr<GtkFileChooserNative> chooser;
  SaveDialogOptions options;
  PathReply reply;
  bool settled = false;

  void settle(Result<std::optional<std::string>> result) {
    // The flag is set before the reply runs, so the error that onDialogGone passes in after a
    // normal answer is dropped.
    if (std::exchange(settled, true)) return;
    reply(std::move(result));
  }
};

void addFilters(GtkFileChooser* chooser, const SaveDialogOptions& options) {
  for (const FileFilter& filter : options.filters) {
    auto gtkFilter = GObjectPtr<GtkFileFilter>::adopt(gtk_file_filter_new());
    gtk_file_filter_set_name(gtkFilter.get(), filter.name.c_str());
    for (const std::string& extension : filter.extensions)
      gtk_file_filter_add_suffix(gtkFilter.get(), extension.c_str());
    gtk_file_chooser_add_filter(chooser, gtkFilter.get());
  }
}

void proposeName(GtkFileChooser* chooser, const std::string& defaultPath,
                 const std::string& startFolder) {
  // "/home/a/notes.md" opens /home/a and proposes "notes.md"; a relative "sub/notes.md" opens
  // startFolder and proposes just "notes.md".
  const bool absolute = g_path_is_absolute(defaultPath.c_str()) != FALSE;
  CharPtr folder(absolute ? g_path_get_dirname(defaultPath.c_str())
                          : g_strdup(startFolder.c_str()));
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(folder.get()));
  gtk_file_chooser_set_current_folder(chooser, file.get(), nullptr);
  // g_path_get_basename gives "." for an empty string, which would otherwise become the proposed
  // name.
  if (defaultPath.empty()) return;
  CharPtr name(g_path_get_basename(defaultPath.c_str()));
  gtk_file_chooser_set_current_name(chooser, name.get());
}

Result<std::optional<std::string>> chosenPath(GtkFileChooser* chooser,
                                              const SaveDialogOptions& options) {
  auto file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(chooser));
  // g_file_get_path gives null for a location without a local path, and that ends in the same
  // error as no file at all.
  CharPtr path(file ? g_file_get_path(file.get()) : nullptr);
  if (!path) return Error{"the save dialog returned no local file"};
  // The page receives the path as text; a name in another encoding could not
  // make the round trip and would then be refused for writing.
  if (!g_utf8_validate(path.get(), -1, nullptr)) return Error{"the chosen path is not valid UTF-8"};
  return std::optional<std::string>(withDefaultExtension(path.get(), options));
}

void onResponse(GtkNativeDialog* native, int response, gpointer data) {
  auto* dialog = static_cast<SaveDialog*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    dialog->settle(chosenPath(GTK_FILE_CHOOSER(native), dialog->options));
  } else {
    // An empty optional stands for the cancel: a success without a path, not an error.
    dialog->settle(std::optional<std::string>());
  }
  gtk_native_dialog_destroy(native);  // frees `dialog` through onDialogGone
}

void onDialogGone(gpointer data, GClosure* /*closure*/) {
  std::unique_ptr<SaveDialog> dialog(static_cast<SaveDialog*>(data));
  dialog->settle(Error{"the save dialog was closed without an answer (its window went away)"});
}

}  // namespace

void showSaveDialog(GtkWindow* parent, const SaveDialogOptions& options,
                    const std::string& startFolder, PathReply reply) {
  auto chooser = GObjectPtr<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(std::string(saveDialogTitle(options)).c_str(), parent,
                                  GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  auto* fileChooser = GTK_FILE_CHOOSER(chooser.get());
  addFilters(fileChooser, options);
  proposeName(fileChooser, options.defaultPath, startFolder);

  auto* dialog = new SaveDialog{chooser, options, std::move(reply)};
  closeWithParent(GTK_NATIVE_DIALOG(chooser.get()), parent);
  g_signal_connect_data(chooser.get(), "response", G_CALLBACK(onResponse), dialog, onDialogGone,
                        GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
}

}  // namespace qm::gtk
