// quillmark-reader: one window whose whole surface is a web view showing the
// packaged reader page. Start-up reads in order: the built-in settings, the
// command table (`greet` alone), then the platform host, which runs until the
// window is closed.

#include <cstdio>
#include <exception>

#include "core/commands.h"
#include "core/settings.h"
#include "host.h"

int main() {
  const qm::AppSettings& settings = qm::kAppSettings;
  const qm::CommandTable commands = qm::builtinCommands();
  try {
    return qm::runHost(settings, commands);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error while running %.*s application: %s\n",
                 static_cast<int>(settings.productName.size()), settings.productName.data(),
                 error.what());
    return 101;
  }
}
