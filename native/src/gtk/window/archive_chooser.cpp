#include "gtk/window/archive_chooser.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dialog_texts.h"
#include "core/page_names.h"
#include "gtk/gobject_ptr.h"
#include "gtk/services/dialog_parent.h"
#include "gtk/view/script_runner.h"

namespace qm::gtk {

namespace {

// A click on the drop zone is what opens the chooser in the page; the page
// itself knows nothing of the host's ways to open an archive.
constexpr const char* kClickDropZone =
    "const zone = document.getElementById(id);"
    "if (zone === null) throw new Error(`the page has no #${id} to ask for a file with`);"
    "zone.click();";

// The desktop's "Recent" lists show files that can be opened again: one the
// page could not read is left out.
void addToRecentFiles(const std::string& path) {
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) || g_access(path.c_str(), R_OK) != 0)
    return;
  CharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (uri) gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri.get());
}

// The one way an archive reaches the page, from the chooser or from the
// host: the page's file input gets it, and the host remembers where it was.
void chooseArchives(WebKitFileChooserRequest* request, const std::vector<std::string>& paths,
                    GtkServices& services) {
  std::vector<const char*> list;
  for (const std::string& path : paths) list.push_back(path.c_str());
  list.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, list.data());
  services.folders().archiveChosen(paths.back());
  for (const std::string& path : paths) addToRecentFiles(path);
}

// One open chooser and the page's request it answers. Owned by the chooser's
// "response" handler and freed by its destroy notify, answered or not (also
// when its parent goes); an unanswered request is cancelled.
struct OpenChooser {
  GObjectPtr<GtkFileChooserNative> chooser;
  GObjectPtr<WebKitFileChooserRequest> request;
  GtkServices* services;
  bool answered = false;
};

GObjectPtr<GtkFileFilter> addFilter(GtkFileChooser* chooser, std::string_view name,
                                    const char* suffix) {
  auto filter = GObjectPtr<GtkFileFilter>::adopt(gtk_file_filter_new());
  gtk_file_filter_set_name(filter.get(), std::string(name).c_str());
  if (suffix != nullptr) {
    gtk_file_filter_add_suffix(filter.get(), suffix);
  } else {
    gtk_file_filter_add_pattern(filter.get(), "*");
  }
  gtk_file_chooser_add_filter(chooser, filter.get());
  return filter;
}

std::vector<std::string> chosenPaths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  auto files = GObjectPtr<GListModel>::adopt(gtk_file_chooser_get_files(chooser));
  for (guint i = 0; i < g_list_model_get_n_items(files.get()); ++i) {
    auto file =
        GObjectPtr<GFile>::adopt(static_cast<GFile*>(g_list_model_get_item(files.get(), i)));
    CharPtr path(g_file_get_path(file.get()));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

void onResponse(GtkNativeDialog* native, int response, gpointer data) {
  auto* dialog = static_cast<OpenChooser*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    const std::vector<std::string> paths = chosenPaths(GTK_FILE_CHOOSER(native));
    if (!paths.empty()) {
      chooseArchives(dialog->request.get(), paths, *dialog->services);
      dialog->answered = true;
    }
  }
  gtk_native_dialog_destroy(native);  // frees `dialog` through onChooserGone
}

void onChooserGone(gpointer data, GClosure* /*closure*/) {
  std::unique_ptr<OpenChooser> dialog(static_cast<OpenChooser*>(data));
  if (!dialog->answered) webkit_file_chooser_request_cancel(dialog->request.get());
}

}  // namespace

gboolean ArchiveChooser::onRunFileChooser(WebKitWebView* /*view*/,
                                          WebKitFileChooserRequest* request, gpointer self) {
  auto* archives = static_cast<ArchiveChooser*>(self);
  GtkServices* services = &archives->services_;
  if (archives->answer_) {
    chooseArchives(request, {*std::exchange(archives->answer_, std::nullopt)}, *services);
    return TRUE;
  }
  GtkWindow* parent = services->parent();
  auto chooser = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      std::string(kChooserTitle).c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  auto* fileChooser = GTK_FILE_CHOOSER(chooser.get());
  gtk_file_chooser_set_select_multiple(fileChooser,
                                       webkit_file_chooser_request_get_select_multiple(request));
  // The workspace saves each chat as a file with no extension, which GIO
  // calls text/plain; a filter can name suffixes, globs and types but not
  // "no extension", so every file is shown unless the user picks the JSON one.
  addFilter(fileChooser, kArchiveFilterName, std::string(kArchiveExtension).c_str());
  const auto allFiles = addFilter(fileChooser, kAllFilesFilterName, nullptr);
  gtk_file_chooser_set_filter(fileChooser, allFiles.get());
  auto start =
      GObjectPtr<GFile>::adopt(g_file_new_for_path(services->folders().chooserStart().c_str()));
  gtk_file_chooser_set_current_folder(fileChooser, start.get(), nullptr);

  auto* dialog =
      new OpenChooser{chooser, GObjectPtr<WebKitFileChooserRequest>::ref(request), services};
  closeWithParent(GTK_NATIVE_DIALOG(chooser.get()), parent);
  g_signal_connect_data(chooser.get(), "response", G_CALLBACK(onResponse), dialog, onChooserGone,
                        GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
  return TRUE;
}

void ArchiveChooser::onLoadChanged(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self) {
  auto* archives = static_cast<ArchiveChooser*>(self);
  if (event != WEBKIT_LOAD_FINISHED || !archives->onLoad_) return;
  archives->answer_ = std::exchange(archives->onLoad_, std::nullopt);
  // The page asks for a file while the click runs, so by the time the
  // script's answer comes its request has come and taken the archive. One
  // still waiting means the page did not ask: it is dropped, or it would
  // answer the user's next Ctrl+O without showing the chooser.
  archives->clickDropZone([archives](Result<nlohmann::json> result) {
    if (!archives->answer_) return;
    const auto* error = std::get_if<Error>(&result);
    g_warning("the page did not ask for a file, so %s was not opened%s%s",
              archives->answer_->c_str(), error != nullptr ? ": " : "",
              error != nullptr ? error->message.c_str() : "");
    archives->answer_.reset();
  });
}

ArchiveChooser::ArchiveChooser(WebKitWebView* view, GtkServices& services)
    : view_(GObjectPtr<WebKitWebView>::ref(view)), services_(services) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(onRunFileChooser), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  services_.setArchiveChooser(this);
}

ArchiveChooser::~ArchiveChooser() {
  services_.setArchiveChooser(nullptr);
  g_cancellable_cancel(scripts_.get());
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void ArchiveChooser::clickDropZone(ScriptDone done) {
  runScript(view_.get(), {kClickDropZone, {{"id", std::string(page::kDropZone)}}}, scripts_.get(),
            std::move(done));
}

void ArchiveChooser::open() {
  clickDropZone([](Result<nlohmann::json> result) {
    if (const auto* error = std::get_if<Error>(&result))
      g_warning("the archive chooser cannot be opened: %s", error->message.c_str());
  });
}

void ArchiveChooser::chooseOnLoad(std::string path) { onLoad_ = std::move(path); }

void ArchiveChooser::answerNextWith(std::string path) { answer_ = std::move(path); }

}  // namespace qm::gtk
