/*
 * Runs indexing and searching from the command line. Both commands first turn the given folders
 * into absolute paths, stopping at the first unusable one, then bring the index up to date through
 * one shared step. Indexing prints that step's counts, while searching opens the index only
 * afterwards, so it reads what the refresh has just committed. Results go to `out`, progress and
 * faults to `err`, so the results can be piped on their own.
 */
#include "library/library_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "convert/progress_bar.h"
#include "core/printable.h"
#include "core/text_decoding.h"
#include "library/file_walk.h"
#include "library/index.h"
#include "library/index_database.h"
#include "library/indexer.h"

namespace qm::library {
namespace {

constexpr int kError = 2;

// The folders made absolute, or nothing after saying on `err` which one is
// no folder.
std::optional<std::vector<std::string>> foldersFrom(const std::vector<std::string>& given,
                                                    std::FILE* err) {
  std::vector<std::string> folders;
  for (const std::string& folder : given) {
    // stat() follows symbolic links, so a link to a folder passes as a folder.
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
      std::fprintf(err, "✗ %s: %s\n", printable(folder).c_str(), std::strerror(errno));
      return std::nullopt;
    }
    if (!S_ISDIR(status.st_mode)) {
      std::fprintf(err, "✗ %s: not a folder\n", printable(folder).c_str());
      return std::nullopt;
    }
    // refreshIndex() needs absolute paths, and a search is limited to this same list, so both see
    // the folders spelled alike.
    folders.push_back(absoluteFolder(folder));
  }
  return folders;
}

// Brings the index up to date for `folders`, saying on `err` what could not
// be read; nothing when the index could not be written at all.
std::optional<RefreshReport> refresh(const std::string& indexFolder,
                                     const std::vector<std::string>& folders, std::FILE* err) {
  std::optional<convert::ProgressBar> progress;
  const bool onTerminal = ::isatty(::fileno(err)) != 0;
  const auto report = refreshIndex(indexFolder, folders, [&](const RefreshProgress& step) {
    if (!onTerminal) return;
    // The bar is made at the first file because the total is known only then; a run that finds no
    // files never makes one.
    if (!progress) progress.emplace(err, step.total);
    progress->show(step.done, step.path);
  });
  // The bar goes before the lines below are written to the same stream.
  progress.reset();
  if (isError(report)) {
    std::fprintf(err, "✗ the index in %s: %s\n", printable(indexFolder).c_str(),
                 std::get<Error>(report).message.c_str());
    return std::nullopt;
  }
  const RefreshReport& done = std::get<RefreshReport>(report);
  // This is no failure: the report is still returned, so a search goes on with the existing index
  // while indexFolders() turns it into status 1.
  if (done.elsewhere) {
    std::fputs("another instance is indexing; the index is used as it stands\n", err);
  }
  for (const Problem& problem : done.problems) {
    std::fprintf(err, "✗ %s: %s\n", printable(problem.path).c_str(), problem.reason.c_str());
  }
  return done;
}

// Marks are byte offsets into the raw text, ascending and not overlapping, since `start - at` is
// unsigned and would wrap. With the text "a cat sat" and the mark 2 to 5, the result off a
// terminal is "a «cat» sat". Each stretch is escaped by itself, after cutting: escaping the whole
// text first could shift the offsets, and escaping the finished line would spoil the colour codes.
std::string marked(const Snippet& snippet, bool onTerminal) {
  const std::string open = onTerminal ? "\033[1;31m" : "«";
  const std::string close = onTerminal ? "\033[m" : "»";
  std::string line;
  std::size_t at = 0;
  for (const auto& [start, end] : snippet.marks) {
    line += printable(std::string_view(snippet.text).substr(at, start - at));
    line += open + printable(std::string_view(snippet.text).substr(start, end - start)) + close;
    at = end;
  }
  return line + printable(std::string_view(snippet.text).substr(at));
}

}  // namespace

int indexFolders(const AppSettings& settings, const IndexFolders& request, std::FILE* out,
                 std::FILE* err) {
  const auto folders = foldersFrom(request.folders, err);
  if (!folders) return kError;
  const auto report = refresh(defaultIndexFolder(settings.identifier), *folders, err);
  if (!report) return kError;
  // Nothing was counted in this run, so no line of counts is printed.
  if (report->elsewhere) return 1;
  std::fprintf(
      out, "%zu archives (%zu read, %zu renamed, %zu removed), %zu other files, %zu too large\n",
      report->archives, report->read, report->renamed, report->removed, report->others,
      report->tooLarge);
  return report->problems.empty() ? 0 : 1;
}

int searchLibrary(const AppSettings& settings, const SearchLibrary& request, std::FILE* out,
                  std::FILE* err) {
  const auto folders = foldersFrom(request.folders, err);
  if (!folders) return kError;
  const std::string indexFolder = defaultIndexFolder(settings.identifier);
  // Without folders the index is searched as it stands. Files that could not be read do not stop
  // the search; only a refresh that gives no report does.
  if (!folders->empty() && !refresh(indexFolder, *folders, err)) return kError;

  auto index = Index::open(indexFolder);
  if (isError(index)) {
    std::fprintf(err, "✗ the index in %s: %s\n", printable(indexFolder).c_str(),
                 std::get<Error>(index).message.c_str());
    return kError;
  }
  SearchOptions options;
  options.within = *folders;
  const auto found = std::get<Index>(index).search(decodeUtf8(request.words), options);
  if (isError(found)) {
    std::fprintf(err, "✗ the search: %s\n", std::get<Error>(found).message.c_str());
    return kError;
  }
  // Asked of `out`, not `err`: hits sent to a file get « and » even while the progress bar is
  // drawn on a terminal.
  const bool onTerminal = ::isatty(::fileno(out)) != 0;
  bool any = false;
  for (const ConversationHits& conversation : std::get<std::vector<ConversationHits>>(found)) {
    for (const MessageHit& hit : conversation.hits) {
      std::fprintf(out, "%s:%lld: %s\n", printable(conversation.file.path).c_str(),
                   static_cast<long long>(hit.number), marked(hit.snippet, onTerminal).c_str());
      any = true;
    }
  }
  return any ? 0 : 1;
}

}  // namespace qm::library
