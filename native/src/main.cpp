// quillmark-reader: windows whose whole surface is a web view showing the
// packaged reader page, one for each archive named on the command line (or
// one empty window), or with --to, the page's conversion run on files with no
// window, or with --search and --index, the library's index. Start-up reads
// in order: the built-in settings, the command line, then either the
// converter, the library's commands or the command table (`greet` alone) and
// the platform host, which runs until the last window is closed. The
// converter and the library never start the platform host: they must run
// with no display.

#include <cstdio>
#include <exception>
#include <string_view>
#include <variant>
#include <vector>

#include "convert/convert_files.h"
#include "core/command_line.h"
#include "core/commands.h"
#include "core/settings.h"
#include "host.h"
#include "library/library_commands.h"

int main(int argc, char** argv) {
  const qm::AppSettings& settings = qm::kAppSettings;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const qm::CommandLine line = qm::parseCommandLine(arguments);
  if (const auto* error = std::get_if<qm::UsageError>(&line)) {
    std::fputs(qm::usageErrorText(settings, *error).c_str(), stderr);
    return 2;
  }
  if (std::holds_alternative<qm::ShowHelp>(line)) {
    std::fputs(qm::helpText(settings).c_str(), stdout);
    return 0;
  }
  if (std::holds_alternative<qm::ShowVersion>(line)) {
    std::fputs(qm::versionText(settings).c_str(), stdout);
    return 0;
  }
  if (const auto* conversion = std::get_if<qm::ConvertFiles>(&line)) {
    return qm::convert::convertFiles(settings, *conversion, stdout, stderr);
  }
  if (const auto* search = std::get_if<qm::SearchLibrary>(&line)) {
    return qm::library::searchLibrary(settings, *search, stdout, stderr);
  }
  if (const auto* indexing = std::get_if<qm::IndexFolders>(&line)) {
    return qm::library::indexFolders(settings, *indexing, stdout, stderr);
  }

  const qm::CommandTable commands = qm::builtinCommands();
  try {
    return qm::runHost(settings, commands, std::get<qm::OpenWindows>(line).paths);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error while running %.*s application: %s\n",
                 static_cast<int>(settings.productName.size()), settings.productName.data(),
                 error.what());
    return 101;
  }
}
