/*
 * Turns the program's arguments into one value that says what to do: show help or the version,
 * open windows, convert, search, index, or report a usage error. A single pass collects options
 * and paths without judging how they combine, and stops early at help, version or a malformed
 * option. The checks after the loop then pick the mode and refuse options that do not belong to
 * it. Nothing is printed or opened here; the text functions at the end only build strings for the
 * caller.
 */
#include "core/command_line.h"

#include <utility>

namespace qm {
namespace {

// Matches exactly and with case, so "HTML" or "md" is an unknown format.
std::optional<ExportFormat> formatNamed(std::string_view name) {
  if (name == "markdown") return ExportFormat::markdown;
  if (name == "html") return ExportFormat::html;
  return std::nullopt;
}

// An option's value: the rest of "--name=value", or the next argument.
struct ValueReader {
  std::span<const std::string_view> arguments;
  // Refers to the parser's own loop counter, so that taking the next argument as a value also
  // makes the loop skip it.
  std::size_t& index;

  // The name must be the spelling that matched. "--to=html" gives "html" and "--to=" gives an
  // empty value, which the caller has to judge; nullopt means that the arguments ran out.
  std::optional<std::string_view> take(std::string_view argument, std::string_view longName) {
    if (argument.size() > longName.size() && argument.starts_with(longName) &&
        argument[longName.size()] == '=') {
      return argument.substr(longName.size() + 1);
    }
    if (index + 1 >= arguments.size()) return std::nullopt;
    // Taken whatever it looks like: in "--to --force" the value is "--force", which is then
    // refused as a format.
    return arguments[++index];
  }
};

// Asking for '=' right after the name keeps a longer word such as "--topic" from passing as
// "--to".
bool isOption(std::string_view argument, std::string_view longName) {
  return argument == longName ||
         (argument.starts_with(longName) && argument.size() > longName.size() &&
          argument[longName.size()] == '=');
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

CommandLine parseCommandLine(std::span<const std::string_view> arguments) {
  // An option given twice keeps its last value, while paths add up in the order given.
  std::optional<ExportFormat> format;
  std::optional<std::string> outputFolder;
  bool force = false;
  DocumentChoices choices;
  std::optional<std::string> search;
  bool indexing = false;
  std::vector<std::string> paths;
  bool optionsEnded = false;

  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    // A lone "-" is a file name, as for most tools.
    if (optionsEnded || !argument.starts_with('-') || argument == "-") {
      // An empty argument also lands here, since it does not start with '-'.
      paths.emplace_back(argument);
      continue;
    }
    ValueReader values{arguments, index};
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      // Returns at once, so mistakes after --help are not reported, but one before it is. The same
      // holds for --version.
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
      // The short form has no "-o=DIR" or "-oDIR" spelling; both end up as unknown options.
      const auto value = values.take(argument, argument == "-o" ? "-o" : "--output");
      if (!value || value->empty()) {
        // Cuts the value off the name, so "--output=" is reported as "--output needs a folder".
        // Without a '=' the whole argument is kept.
        return UsageError{std::string(argument.substr(0, argument.find('='))) + " needs a folder"};
      }
      outputFolder = std::string(*value);
    } else if (argument == "--force" || argument == "-f") {
      force = true;
    } else if (argument == "--typeset") {
      choices.typeset = true;
    } else if (argument == "--no-thinking") {
      choices.includeThinking = false;
    } else if (isOption(argument, "--search")) {
      const auto value = values.take(argument, "--search");
      if (!value) return UsageError{"--search needs the words to search for"};
      search = std::string(*value);
    } else if (argument == "--index") {
      indexing = true;
    } else {
      return UsageError{"unknown option " + quoted(argument)};
    }
  }

  // What only the converter takes.
  const auto converterOption = [&]() -> std::optional<UsageError> {
    // The first match in this fixed order is reported, whatever the order on the command line. The
    // last test relies on choices starting out with thinking included.
    if (outputFolder) return UsageError{"-o only goes with --to"};
    if (force) return UsageError{"--force only goes with --to"};
    if (choices.typeset) return UsageError{"--typeset only goes with --to html"};
    if (!choices.includeThinking) return UsageError{"--no-thinking only goes with --to"};
    return std::nullopt;
  };
  // Comes before the check for a missing format, because search and index runs have none and would
  // otherwise open windows.
  if (search || indexing) {
    if (format) return UsageError{"--to does not go with --search or --index"};
    if (search && indexing) return UsageError{"--search indexes the folders it is given: drop --index"};
    if (auto refused = converterOption()) return *refused;
    // Having no paths is fine here and means searching the index as it stands, whereas --index
    // alone has nothing to do without a folder.
    if (search) return SearchLibrary{std::move(*search), std::move(paths)};
    if (paths.empty()) return UsageError{"--index needs at least one folder to index"};
    return IndexFolders{std::move(paths)};
  }
  if (!format) {
    if (auto refused = converterOption()) return *refused;
    // The paths may be empty, which opens the window with nothing imported.
    return OpenWindows{std::move(paths)};
  }
  // The Markdown document is the archive's text as written in either mode.
  if (choices.typeset && format != ExportFormat::html) {
    return UsageError{"--typeset only goes with --to html"};
  }
  if (paths.empty()) return UsageError{"--to needs at least one archive to convert"};
  // format was found to be set above, so reading it is valid. An output folder left unset means
  // that each document goes beside its archive.
  return ConvertFiles{*format, std::move(outputFolder), force, std::move(paths), choices};
}

// Describes the rules of parseCommandLine by hand, so a changed option, default or exit status has
// to be changed here too.
std::string helpText(const AppSettings& settings) {
  const std::string name(settings.productName);
  return "Usage: " + name + " [FILE...]\n" +  //
         "       " + name +
         " --to markdown|html [-o DIR] [--force] [--typeset] [--no-thinking] FILE...\n" +
         "       " + name + " --search WORDS [DIR...]\n" +
         "       " + name + " --index DIR...\n" +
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
         "The library: an index of every archive below some folders, at any depth and\n"
         "with any name, kept in the user's cache folder.\n"
         "  --index DIR...    add each DIR to the index, or bring it up to date\n"
         "  --search WORDS    find the messages holding all the WORDS (\"quoted words\" are\n"
         "                    a phrase); print the best three of each archive, best\n"
         "                    archive first, one line each: the file, the message's\n"
         "                    number and the text around the match. With DIRs, those are\n"
         "                    indexed first and only their archives are searched; with\n"
         "                    none, the whole index as it stands. Prompts and answers are\n"
         "                    searched, not the model's thinking.\n"
         "\n"
         "  -h, --help        show this help and exit\n"
         "      --version     show the version and exit\n"
         "  --                end of options: what follows is a FILE even if it starts with -\n"
         "\n"
         "Exit status: 0 when everything asked for was done, 1 when an archive could not\n"
         "be converted (the others still are), 2 when the arguments are wrong.\n"
         "--search: 0 when something is found, 1 when nothing is, 2 on an error.\n"
         "--index: 0 when done, 1 when a file or folder could not be read or another\n"
         "instance is indexing, 2 on an error.\n";
}

std::string versionText(const AppSettings& settings) {
  return std::string(settings.productName) + " " + std::string(settings.version) + "\n";
}

// Gives two lines, the problem after the program's name and then a pointer to --help, and ends
// with a newline so it can be printed as it is.
std::string usageErrorText(const AppSettings& settings, const UsageError& error) {
  const std::string name(settings.productName);
  return name + ": " + error.message + "\nTry '" + name + " --help' for more information.\n";
}

}  // namespace qm
