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
  std::unique_ptr<qm::bench::BenchChannel> channel;
  try {
    const int status = qm::gtk::runHostWith(
        qm::kAppSettings, commands,
        [&channel](qm::gtk::AppWebView& webView, std::function<void()> quit) {
          channel = std::make_unique<qm::bench::BenchChannel>(webView.view(), std::move(quit));
        });
    channel.reset();
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillmark-bench-host: %s\n", error.what());
    return 101;
  }
}
