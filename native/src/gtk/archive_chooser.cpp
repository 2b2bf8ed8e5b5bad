/*
 * Answers the web view's file input with a native GTK dialog. The handler for the view's signal
 * builds the dialog, stores it with the request and returns at once. The response handler later
 * hands the chosen paths to WebKit, reports one to the folder memory and destroys the dialog. That
 * releases the stored state, and a request still without files is cancelled then.
 */
#include "gtk/archive_chooser.h"

#include <memory>
#include <string>
#include <vector>

#include "core/dialog_texts.h"
#include "gtk/dialog_parent.h"
#include "gtk/gobject_ptr.h"

namespace qm::gtk {
namespace {

// One open chooser and the page's request it answers. Owned by the chooser's
// "response" handler and freed by its destroy notify, answered or not (also
// when its parent goes); an unanswered request is cancelled.
struct ArchiveChooser {
  // Keeps the dialog alive after onRunFileChooser has returned and dropped its own reference.
  GObjectPtr<GtkFileChooserNative> chooser;
  GObjectPtr<WebKitFileChooserRequest> request;
  GtkServices* services;
  bool answered = false;
};

// A null suffix makes a filter that matches every file name.
void addFilter(GtkFileChooser* chooser, std::string_view name, const char* suffix) {
  auto filter = GObjectPtr<GtkFileFilter>::adopt(gtk_file_filter_new());
  gtk_file_filter_set_name(filter.get(), std::string(name).c_str());
  if (suffix != nullptr) {
    gtk_file_filter_add_suffix(filter.get(), suffix);
  } else {
    gtk_file_filter_add_pattern(filter.get(), "*");
  }
  gtk_file_chooser_add_filter(chooser, filter.get());
}

std::vector<std::string> chosenPaths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  auto files = GObjectPtr<GListModel>::adopt(gtk_file_chooser_get_files(chooser));
  for (guint i = 0; i < g_list_model_get_n_items(files.get()); ++i) {
    auto file =
        GObjectPtr<GFile>::adopt(static_cast<GFile*>(g_list_model_get_item(files.get(), i)));
    // Null for a file with no local path; such a file is left out of the result.
    CharPtr path(g_file_get_path(file.get()));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

void onResponse(GtkNativeDialog* native, int response, gpointer data) {
  auto* dialog = static_cast<ArchiveChooser*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    const std::vector<std::string> paths = chosenPaths(GTK_FILE_CHOOSER(native));
    // If no chosen file has a local path, the request stays unanswered and ends as cancelled.
    if (!paths.empty()) {
      std::vector<const char*> list;
      for (const std::string& path : paths) list.push_back(path.c_str());
      // WebKit reads the array up to this null. The pointers borrow from `paths`, which must stay
      // unchanged until the call is done.
      list.push_back(nullptr);
      webkit_file_chooser_request_select_files(dialog->request.get(), list.data());
      // Of several files only the last is reported: /a/x.json and /b/y.json pass on /b/y.json.
      dialog->services->folders().archiveChosen(paths.back());
      dialog->answered = true;
    }
  }
  // Must come last, as `dialog` cannot be used afterwards.
  gtk_native_dialog_destroy(native);  // frees `dialog` through onChooserGone
}

void onChooserGone(gpointer data, GClosure* /*closure*/) {
  std::unique_ptr<ArchiveChooser> dialog(static_cast<ArchiveChooser*>(data));
  if (!dialog->answered) webkit_file_chooser_request_cancel(dialog->request.get());
}

gboolean onRunFileChooser(WebKitWebView* /*view*/, WebKitFileChooserRequest* request,
                          gpointer data) {
  auto* services = static_cast<GtkServices*>(data);
  GtkWindow* parent = services->parent();
  auto chooser = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      std::string(kChooserTitle).c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  auto* fileChooser = GTK_FILE_CHOOSER(chooser.get());
  gtk_file_chooser_set_select_multiple(fileChooser,
                                       webkit_file_chooser_request_get_select_multiple(request));
  // The first filter added is the one selected.
  addFilter(fileChooser, kArchiveFilterName, std::string(kArchiveExtension).c_str());
  addFilter(fileChooser, kAllFilesFilterName, nullptr);
  auto start =
      GObjectPtr<GFile>::adopt(g_file_new_for_path(services->folders().chooserStart().c_str()));
  // The null error argument ignores a failure here, so the chooser still opens.
  gtk_file_chooser_set_current_folder(fileChooser, start.get(), nullptr);

  // Takes its own reference to the request, which is answered only after this handler has
  // returned.
  auto* dialog =
      new ArchiveChooser{chooser, GObjectPtr<WebKitFileChooserRequest>::ref(request), services};
  closeWithParent(GTK_NATIVE_DIALOG(chooser.get()), parent);
  g_signal_connect_data(chooser.get(), "response", G_CALLBACK(onResponse), dialog, onChooserGone,
                        GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
  // Tells WebKit that the request is handled here, so its default chooser does not open.
  return TRUE;
}

}  // namespace

void useArchiveChooser(WebKitWebView* view, GtkServices& services) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(onRunFileChooser), &services);
}

}  // namespace qm::gtk
