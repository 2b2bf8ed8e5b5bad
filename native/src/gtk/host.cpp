#include "host.h"

#include <gtk/gtk.h>

#include <list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gtk/gobject_ptr.h"
#include "gtk/host_hook.h"
#include "gtk/services/library_host.h"
#include "gtk/services/services.h"
#include "gtk/view/web_profile.h"
#include "gtk/view/web_view.h"
#include "gtk/window/dark_widgets.h"
#include "gtk/window/main_window.h"
#include "gtk/window/reader_chrome.h"
#include "library/folder_list.h"
#include "library/index_database.h"

namespace qm {
namespace {

// One window and what serves it. Each window has services of its own, so
// its dialogs start in the folder of its own archive.
struct ReaderWindow {
  gtk::GtkServices services;
  std::unique_ptr<gtk::AppWebView> webView;
  gtk::LibraryHost::Subscription library;
  std::unique_ptr<gtk::ReaderChrome> chrome;
  std::unique_ptr<gtk::WindowAddition> addition;  // the hook's, if any
  GtkWindow* window = nullptr;                    // owned by GTK while open
};

struct Run {
  Run(const AppSettings& settings, const CommandTable& commands, gtk::WindowHook hook)
      : settings(settings), commands(commands), hook(std::move(hook)) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  const AppSettings& settings;
  const CommandTable& commands;
  std::vector<std::string> archives;  // absolute paths
  gtk::WindowHook hook;
  std::unique_ptr<gtk::WebProfile> profile;
  // Before the windows: it outlives their services.
  std::unique_ptr<gtk::LibraryHost> library;
  std::list<std::unique_ptr<ReaderWindow>> windows;
  std::optional<std::string> failure;
  bool started = false;
  // Lets a window's clean-up that comes after the run is over find it over.
  std::shared_ptr<Run*> self = std::make_shared<Run*>(this);

  ~Run() { *self = nullptr; }

  // The application ends with its last window.
  void quit() {
    for (const auto& open : windows) {
      if (open->window != nullptr) gtk_window_destroy(open->window);
    }
  }

  void fail(std::string cause) {
    if (!failure) failure = std::move(cause);
    quit();
  }
};

// A closed window's web view, and its web process with it, go once GTK is
// done with the window, while the other windows stay open.
struct ClosedWindow {
  std::weak_ptr<Run*> run;
  ReaderWindow* window;
};

gboolean forgetWindow(gpointer data) {
  const std::unique_ptr<ClosedWindow> closed(static_cast<ClosedWindow*>(data));
  if (const auto run = closed->run.lock(); run && *run != nullptr) {
    (*run)->windows.remove_if([&](const auto& open) { return open.get() == closed->window; });
  }
  return G_SOURCE_REMOVE;
}

void onWindowDestroyed(GtkWidget* /*window*/, gpointer data) {
  auto* closed = static_cast<ClosedWindow*>(data);
  closed->window->window = nullptr;
  closed->window->services.setParent(nullptr);
  g_idle_add(forgetWindow, new ClosedWindow(*closed));
}

void openWindow(Run* run, GtkApplication* application, const std::string* archive) {
  auto& open = *run->windows.emplace_back(std::make_unique<ReaderWindow>());
  try {
    open.services.setLibrary(run->library.get());
    open.webView = std::make_unique<gtk::AppWebView>(*run->profile, run->commands, open.services);
    open.library = gtk::tellPageOfChanges(*run->library, open.webView->view());
    open.chrome = std::make_unique<gtk::ReaderChrome>(open.webView->view(), open.services);
    if (run->hook) open.addition = run->hook(*open.webView, *open.chrome, [run] { run->quit(); });
  } catch (const std::exception& error) {
    run->fail(error.what());
    return;
  }
  open.webView->onProcessGone([run](std::string cause) { run->fail(std::move(cause)); });

  if (archive != nullptr) open.chrome->archiveChooser().chooseOnLoad(*archive);
  open.window = gtk::createMainWindow(application, run->settings, open.chrome->content());
  open.chrome->attachTo(open.window);
  open.services.setParent(open.window);
  g_signal_connect_data(
      open.window, "destroy", G_CALLBACK(onWindowDestroyed), new ClosedWindow{run->self, &open},
      +[](gpointer data, GClosure*) { delete static_cast<ClosedWindow*>(data); }, GConnectFlags(0));
  open.webView->open(run->settings.window.page);
  gtk_window_present(open.window);
  gtk_widget_grab_focus(open.webView->widget());
}

void activate(GtkApplication* application, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (std::exchange(run->started, true)) return;
  try {
    run->profile = std::make_unique<gtk::WebProfile>(run->settings.identifier);
    run->library =
        std::make_unique<gtk::LibraryHost>(library::defaultFolderListFile(run->settings.identifier),
                                           library::defaultIndexFolder(run->settings.identifier));
    run->library->start();
  } catch (const std::exception& error) {
    run->fail(error.what());
    return;
  }
  if (run->archives.empty()) {
    openWindow(run, application, nullptr);
    return;
  }
  for (const std::string& archive : run->archives) {
    openWindow(run, application, &archive);
    if (run->failure) return;
  }
}

// As the file chooser would give it: absolute, but not resolved, so a link
// keeps its own name, which the page names the exports after.
std::string absolutePath(const std::string& path) {
  gtk::CharPtr absolute(g_canonicalize_filename(path.c_str(), nullptr));
  return absolute.get();
}

}  // namespace

int runHost(const AppSettings& settings, const CommandTable& commands,
            std::span<const std::string> archives) {
  return gtk::runHostWith(settings, commands, nullptr, archives);
}

int gtk::runHostWith(const AppSettings& settings, const CommandTable& commands, WindowHook hook,
                     std::span<const std::string> archives) {
  // Names the program to the desktop (WM_CLASS, the desktop entry's
  // StartupWMClass, recently used files); argv is not shown to GLib.
  g_set_prgname(std::string(settings.productName).c_str());
  g_set_application_name(std::string(settings.productName).c_str());
  if (!gtk_init_check()) {
    throw std::runtime_error(
        "cannot open a display to show the window on (neither an X11 nor a Wayland display "
        "could be reached; is DISPLAY or WAYLAND_DISPLAY set?)");
  }
  gtk::useDarkWidgets();
  // Non-unique: every start opens its own windows, as a plain program does,
  // and start-up does not depend on a D-Bus session bus being there.
  auto application = gtk::GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(std::string(settings.identifier).c_str(), G_APPLICATION_NON_UNIQUE));
  Run run(settings, commands, std::move(hook));
  for (const std::string& archive : archives) run.archives.push_back(absolutePath(archive));
  g_signal_connect(application.get(), "activate", G_CALLBACK(activate), &run);

  // The archives are opened by the host itself, so GApplication is not shown
  // argv (it would otherwise act on --help, --gapplication-service, ...).
  const int status = g_application_run(G_APPLICATION(application.get()), 0, nullptr);
  if (run.failure) throw std::runtime_error(*run.failure);
  return status;
}

}  // namespace qm
