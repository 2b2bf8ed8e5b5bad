#pragma once

// Drives the real web view from GoogleTest: spins GLib's main loop until an
// awaited event, with a deadline so a hang fails the test instead of
// stalling it, and runs scripts in the page.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bridge.h"
#include "core/commands.h"
#include "gtk/services/services.h"
#include "gtk/view/web_profile.h"
#include "gtk/view/web_view.h"
#include "gtk/window/reader_chrome.h"

namespace qm::test {

using namespace std::chrono_literals;

// Spins the default main context until `done` holds; throws when the
// deadline passes first.
void spinUntil(const std::function<bool()>& done, std::string_view what,
               std::chrono::seconds limit = 30s);

// The one web profile of the test process (its folders are under a temporary
// XDG_DATA_HOME and XDG_CACHE_HOME set by the test main).
const gtk::WebProfile& testProfile();

// A plain window for a dialog to be modal to, shown until the test ends.
struct ParentWindow {
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  ParentWindow() {
    gtk_window_set_default_size(window, 640, 480);
    gtk_window_present(window);
    spinUntil([this] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }, "the parent window");
  }
  ~ParentWindow() { gtk_window_destroy(window); }
};

// The real services except where only a person could answer or where the
// test must see what was asked: the dialogs answer as the test says, and
// links are recorded instead of starting a browser.
class SeamServices : public gtk::GtkServices {
 public:
  struct Message {
    std::string text;
    std::string title;
  };

  std::vector<SaveDialogOptions> saveRequests;
  std::vector<Message> messages;
  std::vector<std::string> openedLinks;
  // The folder chooser's title and start folder, each time it was asked for.
  std::vector<std::pair<std::string, std::string>> folderRequests;

  // What the save dialog answers; by default the user cancels.
  Result<std::optional<std::string>> saveAnswer = std::optional<std::string>();
  // What the folder chooser answers; by default the user cancels.
  Result<std::optional<std::string>> folderAnswer = std::optional<std::string>();
  // What the message box answers; by default it is closed with OK.
  Result<nlohmann::json> messageAnswer = nlohmann::json(nullptr);

  void saveDialog(const SaveDialogOptions& options, PathReply reply) override;
  void messageBox(const std::string& text, const std::string& title, Reply reply) override;
  void openLink(const std::string& address, Reply reply) override;
  void folderDialog(std::string_view title, const std::string& startFolder,
                    PathReply reply) override;
};

// A web view built as the application builds it, in a window on the test
// display; with the reader's chrome (find bar, keys, context menu, chooser)
// around it when asked for, as the application has.
class TestPage {
 public:
  explicit TestPage(bool withReaderChrome = false);
  ~TestPage();
  TestPage(const TestPage&) = delete;
  TestPage& operator=(const TestPage&) = delete;

  SeamServices services;
  // The page's alert() texts. The engine would show them in the view and
  // hold the page's script until someone closes them; here they close at once.
  std::vector<std::string> alerts;

  gtk::AppWebView& host() { return *webView_; }
  WebKitWebView* view() { return webView_->view(); }
  GtkWindow* window() { return window_; }
  gtk::ReaderChrome* chrome() { return chrome_.get(); }

  // Opens a packaged asset, waits until it has loaded and puts the probes
  // every driver shares (quillmarkProbe) into it.
  void open(std::string_view assetName);
  // Shows `html` as if it came from `baseUri` and waits until it has loaded.
  void loadHtml(std::string_view html, std::string_view baseUri);

  // Runs `body` as the body of an async function in the page and returns
  // what it resolves with, as JSON (undefined becomes null). A thrown error
  // or a rejection throws. `world`: a script world of the host's instead.
  nlohmann::json run(std::string_view body, const char* world = nullptr);

 private:
  void waitForLoad(std::string_view what);

  CommandTable commands_ = builtinCommands();
  std::unique_ptr<gtk::AppWebView> webView_;
  std::unique_ptr<gtk::ReaderChrome> chrome_;
  GtkWindow* window_ = nullptr;
  std::shared_ptr<bool> loaded_ = std::make_shared<bool>(false);
};

// The mapped toplevel window of `type` (a dialog the code under test
// opened), or nullptr; and the same, waited for.
GtkWindow* findToplevel(GType type);
GtkWindow* waitForToplevel(GType type);

// A window's X11 id, for xdotool and close_window.
std::string xid(GtkWindow* window);

// Keys typed into `window` through the X server (xdotool's names), as a user
// types them. No window manager hands out the focus under Xvfb: it is given
// first.
void typeKeys(GtkWindow* window, const std::string& keys);

// Types `keys` into `window`, then a plain "x" into the window of `target`,
// and waits until `target` has that "x": the X server hands a client its
// events in order, so by then every key before it has been handled. A key
// that does nothing shows so without a wait for nothing to happen. Returns
// the keys that reached `target` (modifiers left out), "x" last.
std::vector<std::string> typeKeysThenX(GtkWindow* window, const std::string& keys,
                                       GtkWidget* target);

// A conversation of two turns: a question, and an answer with its thinking.
inline constexpr const char* kSmallArchive =
    R"({"contents":[{"role":"user","parts":[{"text":"Hi"}]},)"
    R"({"role":"model","parts":[{"text":"plan","thought":true},{"text":"Hello"}]}]})";

// Imports `archive` (JSON text) as a file named `name`, handed to the page as
// the archive chooser hands it, and returns the status the import ends on;
// throws when that is not a success.
std::string importArchive(TestPage& page, std::string_view name, std::string_view archive);
// The same for an archive too big to send as text: `turns` is a script
// expression the page makes its list of turns from. `onEnd` (statements) runs
// in the very task that shows the status, before the page draws again.
std::string importTurns(TestPage& page, std::string_view name, std::string_view turns,
                        std::string_view onEnd = {});

// Waits until the page's download fallback has left `file` holding `bytes`.
void waitForDownload(const std::filesystem::path& file, std::string_view bytes);

// Runs a command line (xdotool, close_window) and fails the test if it fails.
void runTool(const std::string& command);

// Whole files as bytes, for comparing what a save left on disk.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qm::test
