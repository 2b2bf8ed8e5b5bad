#include "host.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "gtk/dark_widgets.h"
#include "gtk/gobject_ptr.h"
#include "gtk/host_hook.h"
#include "gtk/main_window.h"
#include "gtk/reader_chrome.h"
#include "gtk/services.h"
#include "gtk/web_profile.h"
#include "gtk/web_view.h"

namespace qm {
namespace {

struct Run {
  const AppSettings& settings;
  const CommandTable& commands;
  gtk::WebViewHook hook;
  gtk::GtkServices services;
  std::unique_ptr<gtk::WebProfile> profile;
  std::unique_ptr<gtk::AppWebView> webView;
  std::unique_ptr<gtk::ReaderChrome> chrome;
  GtkWindow* window = nullptr;  // owned by GTK while open
  std::optional<std::string> failure;

  void quit() {
    if (window != nullptr) gtk_window_destroy(window);  // the application ends with its last window
  }

  void fail(std::string cause) {
    if (!failure) failure = std::move(cause);
    quit();
  }
};

void onWindowDestroyed(GtkWidget* /*window*/, gpointer data) {
  auto* run = static_cast<Run*>(data);
  run->window = nullptr;
  run->services.setParent(nullptr);
}

void activate(GtkApplication* application, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (run->window != nullptr) return;  // one window per process
  try {
    run->profile = std::make_unique<gtk::WebProfile>(run->settings.identifier);
    run->webView = std::make_unique<gtk::AppWebView>(*run->profile, run->commands, run->services);
    if (run->hook) run->hook(*run->webView, [run] { run->quit(); });
  } catch (const std::exception& error) {
    run->fail(error.what());
    return;
  }
  run->webView->onProcessGone([run](std::string cause) { run->fail(std::move(cause)); });

  run->chrome = std::make_unique<gtk::ReaderChrome>(run->webView->view(), run->services);
  run->window = gtk::createMainWindow(application, run->settings, run->chrome->content());
  run->chrome->attachTo(run->window);
  run->services.setParent(run->window);
  g_signal_connect(run->window, "destroy", G_CALLBACK(onWindowDestroyed), run);
  run->webView->open(run->settings.window.page);
  gtk_window_present(run->window);
  gtk_widget_grab_focus(run->webView->widget());
}

}  // namespace

int runHost(const AppSettings& settings, const CommandTable& commands) {
  return gtk::runHostWith(settings, commands, nullptr);
}

int gtk::runHostWith(const AppSettings& settings, const CommandTable& commands, WebViewHook hook) {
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
  // Non-unique: every start opens its own window, as a plain program does,
  // and start-up does not depend on a D-Bus session bus being there.
  auto application = gtk::GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(std::string(settings.identifier).c_str(), G_APPLICATION_NON_UNIQUE));
  Run run{settings, commands, std::move(hook), {}, nullptr, nullptr, nullptr, nullptr, std::nullopt};
  g_signal_connect(application.get(), "activate", G_CALLBACK(activate), &run);

  // The application takes no command-line options, so GApplication is not
  // shown argv (it would otherwise act on --help, --gapplication-service, ...).
  const int status = g_application_run(G_APPLICATION(application.get()), 0, nullptr);
  if (run.failure) throw std::runtime_error(*run.failure);
  return status;
}

}  // namespace qm
