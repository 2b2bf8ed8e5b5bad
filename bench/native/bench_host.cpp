// The application as the shipped executable starts it (built-in settings, the
// same profile, web view, window and packaged page), plus the benchmark
// driver's line: it runs the driver's scripts in the page and answers the
// page's file chooser. Built only by `make bench`; never installed.

#include <cstdio>
#include <exception>
#include <memory>

#include "bench_channel.h"
#include "core/commands.h"
#include "core/settings.h"
#include "gtk/host_hook.h"

int main() {
  const qm::CommandTable commands = qm::builtinCommands();
  try {
    return qm::gtk::runHostWith(
        qm::kAppSettings, commands,
        [](qm::gtk::AppWebView& webView, qm::gtk::ReaderChrome& chrome,
           std::function<void()> quit) -> std::unique_ptr<qm::gtk::WindowAddition> {
          return std::make_unique<qm::bench::BenchChannel>(webView.view(), &chrome,
                                                           std::move(quit));
        });
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillmark-bench-host: %s\n", error.what());
    return 101;
  }
}
