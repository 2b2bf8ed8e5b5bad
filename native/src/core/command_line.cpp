#include "core/command_line.h"

#include <utility>

namespace qm {
namespace {

std::optional<ExportFormat> formatNamed(std::string_view name) {
  if (name == "markdown") return ExportFormat::markdown;
  if (name == "html") return ExportFormat::html;
  return std::nullopt;
}

// An option's value: the rest of "--name=value", or the next argument.
struct ValueReader {
  std::span<const std::string_view> arguments;
  std::size_t& index;

  std::optional<std::string_view> take(std::string_view argument, std::string_view longName) {
    if (argument.size() > longName.size() && argument.starts_with(longName) &&
        argument[longName.size()] == '=') {
      return argument.substr(longName.size() + 1);
    }
    if (index + 1 >= arguments.size()) return std::nullopt;
    return arguments[++index];
  }
};

bool isOption(std::string_view argument, std::string_view longName) {
  return argument == longName ||
         (argument.starts_with(longName) && argument.size() > longName.size() &&
          argument[longName.size()] == '=');
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

CommandLine parseCommandLine(std::span<const std::string_view> arguments) {
  std::optional<ExportFormat> format;
  std::optional<std::string> outputFolder;
  bool force = false;
  DocumentChoices choices;
  std::vector<std::string> paths;
  bool optionsEnded = false;

  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    // A lone "-" is a file name, as for most tools.
    if (optionsEnded || !argument.starts_with('-') || argument == "-") {
      paths.emplace_back(argument);
      continue;
    }
    ValueReader values{arguments, index};
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      return ShowHelp{};
    } else if (argument == "--version") {
      return ShowVersion{};
    } else if (isOption(argument, "--to")) {
      const auto value = values.take(argument, "--to");
      if (!value) return UsageError{"--to needs a format: markdown or html"};
      format = formatNamed(*value);
      if (!format) {
        return UsageError{"unknown format " + quoted(*value) + " for --to: use markdown or html"};
      }
    } else if (argument == "-o" || isOption(argument, "--output")) {
      const auto value = values.take(argument, argument == "-o" ? "-o" : "--output");
      if (!value || value->empty()) {
        return UsageError{std::string(argument.substr(0, argument.find('='))) + " needs a folder"};
      }
      outputFolder = std::string(*value);
    } else if (argument == "--force" || argument == "-f") {
      force = true;
    } else if (argument == "--typeset") {
      choices.typeset = true;
    } else if (argument == "--no-thinking") {
      choices.includeThinking = false;
    } else {
      return UsageError{"unknown option " + quoted(argument)};
    }
  }

  if (!format) {
    if (outputFolder) return UsageError{"-o only goes with --to"};
    if (force) return UsageError{"--force only goes with --to"};
    if (choices.typeset) return UsageError{"--typeset only goes with --to html"};
    if (!choices.includeThinking) return UsageError{"--no-thinking only goes with --to"};
    return OpenWindows{std::move(paths)};
  }
  // The Markdown document is the archive's text as written in either mode.
  if (choices.typeset && format != ExportFormat::html) {
    return UsageError{"--typeset only goes with --to html"};
  }
  if (paths.empty()) return UsageError{"--to needs at least one archive to convert"};
  return ConvertFiles{*format, std::move(outputFolder), force, std::move(paths), choices};
}

std::string helpText(const AppSettings& settings) {
  const std::string name(settings.productName);
  return "Usage: " + name + " [FILE...]\n" +  //
         "       " + name +
         " --to markdown|html [-o DIR] [--force] [--typeset] [--no-thinking] FILE...\n" +
         "\n"
         "Reads AI chat conversations saved as JSON archives.\n"
         "\n"
         "With no option, opens the reader's window, with each FILE imported.\n"
         "\n"
         "With --to, converts each FILE without opening a window or needing a display,\n"
         "into the document the window's export saves: FILE_restored.md (markdown) or\n"
         "FILE_offline.html (html).\n"
         "  --to FORMAT       markdown or html\n"
         "  -o, --output DIR  write into DIR (it must exist) instead of beside each FILE\n"
         "  -f, --force       replace documents that already exist\n"
         "  --typeset         html only: the messages typeset from their Markdown (lists,\n"
         "                    tables, code, formulas) instead of as written\n"
         "  --no-thinking     leave the model's thinking out\n"
         "\n"
         "  -h, --help        show this help and exit\n"
         "      --version     show the version and exit\n"
         "  --                end of options: what follows is a FILE even if it starts with -\n"
         "\n"
         "Exit status: 0 when everything asked for was done, 1 when an archive could not\n"
         "be converted (the others still are), 2 when the arguments are wrong.\n";
}

std::string versionText(const AppSettings& settings) {
  return std::string(settings.productName) + " " + std::string(settings.version) + "\n";
}

std::string usageErrorText(const AppSettings& settings, const UsageError& error) {
  const std::string name(settings.productName);
  return name + ": " + error.message + "\nTry '" + name + " --help' for more information.\n";
}

}  // namespace qm
