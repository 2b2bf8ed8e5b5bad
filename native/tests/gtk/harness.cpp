/*
 * Runs GTK's main loop by hand so that a test can wait for what happens later: a finished load, a
 * script's result, a mapped dialog, a file on disk. Each such wait is a condition given to
 * spinUntil, which throws at its deadline. TestPage's signal handlers set the flag its loads wait
 * for and collect the alerts, and its scripts are started first and then spun for. The import
 * functions rely on the probes that TestPage::open puts in, so a page is opened before anything is
 * imported. Keys come from an outside command that blocks the loop, so GTK handles them only once
 * it spins again.
 */
#include "harness.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "gtk/view/script_runner.h"

// Last: the X11 headers define macros (None, Status) that clash with C++ names.
#include <gdk/x11/gdkx.h>

namespace qm::test {

// `done` is asked first, so a condition that already holds returns without running the loop. It
// may run scripts and so spin the loop itself; the deadline is looked at only between two calls.
void spinUntil(const std::function<bool()>& done, std::string_view what,
               std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("timed out waiting for " + std::string(what));
    }
    // A blocking iteration could sleep past the deadline when no event comes, so the loop is
    // polled, with a pause of 1 ms when there was nothing to do.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
}

const gtk::WebProfile& testProfile() {
  static const gtk::WebProfile profile("com.veskar.app");
  return profile;
}

// Recorded before the reply, which is called from within this function, so the request is already
// listed when the reply's code runs.
void SeamServices::saveDialog(const SaveDialogOptions& options, PathReply reply) {
  saveRequests.push_back(options);
  reply(saveAnswer);
}

void SeamServices::messageBox(const std::string& text, const std::string& title, Reply reply) {
  messages.push_back({text, title});
  reply(messageAnswer);
}

void SeamServices::folderDialog(std::string_view title, const std::string& startFolder,
                                PathReply reply) {
  folderRequests.emplace_back(title, startFolder);
  reply(folderAnswer);
}

void SeamServices::openLink(const std::string& address, Reply reply) {
  openedLinks.push_back(address);
  reply(nlohmann::json(nullptr));
}

TestPage::TestPage(bool withReaderChrome)
    : webView_(std::make_unique<gtk::AppWebView>(testProfile(), commands_, services)) {
  window_ = GTK_WINDOW(gtk_window_new());
  gtk_window_set_default_size(window_, 800, 600);
  if (withReaderChrome) {
    chrome_ = std::make_unique<gtk::ReaderChrome>(view(), services);
    gtk_window_set_child(window_, chrome_->content());
    chrome_->attachTo(window_);
  } else {
    gtk_window_set_child(window_, webView_->widget());
  }
  services.setParent(window_);
  gtk_window_present(window_);

  auto loaded = loaded_;
  // WebKit also reports a load as finished after it failed, so the flag means that the load is
  // over, not that it went well.
  g_signal_connect_data(view(), "load-changed",
                        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                          if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                        }),
                        loaded_.get(), nullptr, GConnectFlags(0));
  g_signal_connect(
      view(), "script-dialog",
      G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer alerts) -> gboolean {
        // FALSE leaves confirm and prompt dialogs to WebKit's own handling; TRUE below says the
        // alert is dealt with.
        if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT)
          return FALSE;
        static_cast<std::vector<std::string>*>(alerts)->push_back(
            webkit_script_dialog_get_message(dialog));
        return TRUE;
      }),
      &alerts);
}

TestPage::~TestPage() {
  // The handlers write to this object's members, so they go first, while the view still exists;
  // destroying the window may emit more signals.
  g_signal_handlers_disconnect_by_data(view(), loaded_.get());
  g_signal_handlers_disconnect_by_data(view(), &alerts);
  gtk_window_destroy(window_);
  chrome_.reset();
  webView_.reset();
  // Let the engine finish tearing down before the next test builds a view.
  g_main_context_iteration(nullptr, FALSE);
}

void TestPage::waitForLoad(std::string_view what) {
  spinUntil([this] { return *loaded_; }, what);
}

// The flag is cleared before the load starts; left true from the page before, it would end the
// wait at once. The probes go in after the load, since a new document starts without the old one's
// globals.
void TestPage::open(std::string_view assetName) {
  *loaded_ = false;
  webView_->open(assetName);
  waitForLoad(assetName);
  static const std::string probes = readFile(QM_PAGE_PROBES);
  run(probes);
}

void TestPage::loadHtml(std::string_view html, std::string_view baseUri) {
  *loaded_ = false;
  webkit_web_view_load_html(view(), std::string(html).c_str(), std::string(baseUri).c_str());
  waitForLoad(baseUri);
}

nlohmann::json TestPage::run(std::string_view body, const char* world) {
  // Shared with the callback, which may come after a timed-out test is gone.
  auto outcome = std::make_shared<std::optional<Result<nlohmann::json>>>();
  gtk::runScript(view(), {body, nlohmann::json::object(), world}, nullptr,
                 [outcome](Result<nlohmann::json> result) { *outcome = std::move(result); });
  spinUntil([&] { return outcome->has_value(); }, "a script in the page");
  if (const auto* error = std::get_if<Error>(&**outcome)) {
    throw std::runtime_error("script failed: " + error->message);
  }
  return std::get<nlohmann::json>(std::move(**outcome));
}

// A file that cannot be opened gives an empty string, so a missing file and an empty one read
// alike.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

GtkWindow* findToplevel(GType type) {
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
    g_object_unref(window);  // the list keeps it alive
    // Derived types count too, and an unmapped window, such as a dialog already hidden, is passed
    // over.
    if (G_TYPE_CHECK_INSTANCE_TYPE(window, type) && gtk_widget_get_mapped(GTK_WIDGET(window)))
      return window;
  }
  return nullptr;
}

GtkWindow* waitForToplevel(GType type) {
  GtkWindow* found = nullptr;
  spinUntil([&] { return (found = findToplevel(type)) != nullptr; }, g_type_name(type));
  return found;
}

std::string xid(GtkWindow* window) {
  return std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window))));
}

void typeKeys(GtkWindow* window, const std::string& keys) {
  runTool("xdotool windowfocus --sync " + xid(window));
  runTool("xdotool key --delay 30 " + keys);
}

std::vector<std::string> typeKeysThenX(GtkWindow* window, const std::string& keys,
                                       GtkWidget* target) {
  GtkEventController* controller = gtk_event_controller_key_new();
  // In the capture phase the controller sees a key before the widgets inside the target do. A key
  // taken by a capture handler further up does not get here.
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  std::vector<std::string> passed;
  g_signal_connect(controller, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                                  gpointer data) -> gboolean {
                     const char* name = gdk_keyval_name(keyval);
                     const std::string key = name != nullptr ? name : "?";
                     for (const char* modifier : {"Control", "Shift", "Alt", "Meta", "Super"}) {
                       if (key.starts_with(modifier)) return FALSE;
                     }
                     // The key is noted and let go on, so listening does not change what it does.
                     // If "ctrl+f" gets this far, the result is {"f", "x"}.
                     static_cast<std::vector<std::string>*>(data)->push_back(key);
                     return FALSE;
                   }),
                   &passed);
  gtk_widget_add_controller(target, controller);
  typeKeys(window, keys);
  typeKeys(GTK_WINDOW(gtk_widget_get_root(target)), "x");
  spinUntil([&] { return !passed.empty() && passed.back() == "x"; }, "the x typed after " + keys);
  gtk_widget_remove_controller(target, controller);
  return passed;
}

namespace {

// `contents`: a script expression giving the file's text.
std::string importFile(TestPage& page, std::string_view name, const std::string& contents,
                       std::string_view onEnd = {}) {
  // The probe is set up before processFile starts, so the end of the import cannot be missed.
  // dump() turns the name into a quoted script string, with any quotes in it escaped.
  const nlohmann::json status = page.run(
      "const ended = quillmarkProbe.importEnd(() => {" + std::string(onEnd) + "});" +
      "processFile(new File([" + contents + "], " + nlohmann::json(std::string(name)).dump() +
      ", {type: 'application/json'}));" + "return await ended;");
  const std::string text = status.get<std::string>();
  if (!text.starts_with("✅"))
    throw std::runtime_error("the import of " + std::string(name) + " ended with " + text);
  return text;
}

}  // namespace

std::string importArchive(TestPage& page, std::string_view name, std::string_view archive) {
  return importFile(page, name, nlohmann::json(std::string(archive)).dump());
}

std::string importTurns(TestPage& page, std::string_view name, std::string_view turns,
                        std::string_view onEnd) {
  return importFile(page, name, "JSON.stringify({contents: " + std::string(turns) + "})", onEnd);
}

void waitForDownload(const std::filesystem::path& file, std::string_view bytes) {
  // The name can exist before its content is whole, so the bytes are compared too, and a partial
  // file just means another round.
  spinUntil([&] { return std::filesystem::exists(file) && readFile(file) == bytes; },
            "the download " + file.filename().string());
}

// GLib splits the command by shell quoting rules but starts no shell, so pipes and variables do
// not work here.
void runTool(const std::string& command) {
  int status = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, &error))
      << (error != nullptr ? error->message : command);
  ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << command;
}

}  // namespace qm::test
