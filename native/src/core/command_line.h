#pragma once

// What the program was asked to do, read from its arguments before anything
// else starts: the window needs a display and the converter must never ask
// for one, so the choice is made here, with no platform code.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/settings.h"

namespace qm {

enum class ExportFormat { markdown, html };

// `quillmark-reader [FILE...]`: the window, opening each archive given.
struct OpenWindows {
  std::vector<std::string> paths;
  bool operator==(const OpenWindows&) const = default;
};

// What a document holds besides its format: the window's export choices.
struct DocumentChoices {
  bool typeset = false;         // the offline page's messages typeset, not as written
  bool includeThinking = true;  // the model's thinking kept in the document
  bool operator==(const DocumentChoices&) const = default;
};

// `quillmark-reader --to markdown|html [-o DIR] [--force] [--typeset]
// [--no-thinking] FILE...`; --typeset only with html.
struct ConvertFiles {
  ExportFormat format;
  std::optional<std::string> outputFolder;  // beside each archive when absent
  bool force = false;                       // replace outputs that exist
  std::vector<std::string> paths;
  DocumentChoices choices;
  bool operator==(const ConvertFiles&) const = default;
};

// `quillmark-reader --search WORDS [DIR...]`: the library's index searched,
// after the folders given are indexed.
struct SearchLibrary {
  std::string words;
  std::vector<std::string> folders;
  bool operator==(const SearchLibrary&) const = default;
};

// `quillmark-reader --index DIR...`.
struct IndexFolders {
  std::vector<std::string> folders;
  bool operator==(const IndexFolders&) const = default;
};

struct ShowHelp {
  bool operator==(const ShowHelp&) const = default;
};
struct ShowVersion {
  bool operator==(const ShowVersion&) const = default;
};

// The arguments make no sense; `message` says which one and why.
struct UsageError {
  std::string message;
  bool operator==(const UsageError&) const = default;
};

using CommandLine = std::variant<OpenWindows, ConvertFiles, SearchLibrary, IndexFolders, ShowHelp,
                                 ShowVersion, UsageError>;

// Reads the arguments after the program's name. Options and file names may
// come in any order; "--" ends the options, so a file whose name starts with
// a dash can follow it. The first of --help, --version or a fault, reading
// from the left, decides.
CommandLine parseCommandLine(std::span<const std::string_view> arguments);

// The texts the program prints for these answers, each ending in a newline.
std::string helpText(const AppSettings& settings);
std::string versionText(const AppSettings& settings);
std::string usageErrorText(const AppSettings& settings, const UsageError& error);

}  // namespace qm
