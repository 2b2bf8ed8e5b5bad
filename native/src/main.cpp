// quillmark-reader: windows whose whole surface is a web view showing the
// packaged reader page, one for each archive named on the command line (or
// one empty window). Start-up reads in order: the built-in settings, the
// command table (`greet` alone), then the platform host, which runs until the
// last window is closed.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/settings.h"
#include "host.h"

int main(int argc, char** argv) {
  const qm::AppSettings& settings = qm::kAppSettings;
  const qm::CommandTable commands = qm::builtinCommands();
  const std::vector<std::string> archives(argv + 1, argv + argc);
  try {
    return qm::runHost(settings, commands, archives);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error while running %.*s application: %s\n",
                 static_cast<int>(settings.productName.size()), settings.productName.data(),
                 error.what());
    return 101;
  }
}
