// The application as the shipped executable starts it (built-in settings, the
// same profile, web view, window and packaged page), plus the benchmark
// driver's line: it runs the driver's scripts in the page and answers the
// page's file chooser. Built only by `make bench`; never installed.

#include <gtk/gtk.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "bench_channel.h"
#include "core/commands.h"
#include "core/settings.h"
#include "gtk/gobject_ptr.h"
#include "gtk/main_window.h"
#include "gtk/services.h"
#include "gtk/web_profile.h"
#include "gtk/web_view.h"

namespace {

struct BenchRun {
  const qm::AppSettings& settings;
  const qm::CommandTable& commands;
  qm::gtk::GtkServices services;
  std::unique_ptr<qm::gtk::WebProfile> profile;
  std::unique_ptr<qm::gtk::AppWebView> webView;
  std::unique_ptr<qm::bench::BenchChannel> channel;
  GtkApplication* application = nullptr;
  GtkWindow* window = nullptr;
  int status = 0;

  void quit() {
    if (window != nullptr) gtk_window_destroy(window);
    g_application_quit(G_APPLICATION(application));
  }
};

// The same steps, in the same order, as the shipped host's start-up.
void activate(GtkApplication* application, gpointer data) {
  auto* run = static_cast<BenchRun*>(data);
  if (run->window != nullptr) return;
  try {
    run->profile = std::make_unique<qm::gtk::WebProfile>(run->settings.identifier);
    run->webView =
        std::make_unique<qm::gtk::AppWebView>(*run->profile, run->commands, run->services);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillmark-bench-host: %s\n", error.what());
    run->status = 101;
    g_application_quit(G_APPLICATION(application));
    return;
  }
  run->channel =
      std::make_unique<qm::bench::BenchChannel>(run->webView->view(), [run] { run->quit(); });
  run->webView->onProcessGone([run](const std::string& cause) {
    run->channel->reportGone(cause);
    run->status = 101;
    run->quit();
  });

  run->window = qm::gtk::createMainWindow(application, run->settings, run->webView->widget());
  run->services.setParent(run->window);
  g_signal_connect(run->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* run = static_cast<BenchRun*>(data);
                     run->window = nullptr;
                     run->services.setParent(nullptr);
                   }),
                   run);
  run->webView->open(run->settings.window.page);
  gtk_window_present(run->window);
  gtk_widget_grab_focus(run->webView->widget());
}

}  // namespace

int main() {
  const qm::AppSettings& settings = qm::kAppSettings;
  const qm::CommandTable commands = qm::builtinCommands();
  try {
    g_set_prgname(std::string(settings.productName).c_str());
    g_set_application_name(std::string(settings.productName).c_str());
    if (!gtk_init_check()) {
      std::fprintf(stderr, "quillmark-bench-host: no display\n");
      return 1;
    }
    auto application = qm::gtk::GObjectPtr<GtkApplication>::adopt(
        gtk_application_new(std::string(settings.identifier).c_str(), G_APPLICATION_NON_UNIQUE));
    BenchRun run{settings, commands, {}, nullptr, nullptr, nullptr, application.get()};
    g_signal_connect(application.get(), "activate", G_CALLBACK(activate), &run);
    // Kept alive while the driver's line is open, even between windows.
    g_application_hold(G_APPLICATION(application.get()));
    const int status = g_application_run(G_APPLICATION(application.get()), 0, nullptr);
    run.channel.reset();
    run.webView.reset();
    return run.status != 0 ? run.status : status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillmark-bench-host: %s\n", error.what());
    return 101;
  }
}
