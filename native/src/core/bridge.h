#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"
#include "core/result.h"

namespace qm {

// Settles one page call. Called exactly once per call, on the thread that
// called Bridge::handle (the backend hands replies back to its main loop).
using Reply = std::function<void(Result<nlohmann::json>)>;
// Settles a save dialog: the chosen path, or nullopt when the user cancelled.
using PathReply = std::function<void(Result<std::optional<std::string>>)>;

struct FileFilter {
  std::string name;                     // shown to the user, e.g. "Markdown 文档"
  std::vector<std::string> extensions;  // without dot, e.g. {"md"}
};

struct SaveDialogOptions {
  std::string defaultPath;  // proposed file name (or path)
  std::vector<FileFilter> filters;
};

// librarySearch's arguments, checked: limit is in [1, kMaxSearchLimit].
struct LibraryQuery {
  std::string text;
  bool thinking = false;
  int limit = 20;
};
inline constexpr int kMaxSearchLimit = 200;

// What the platform backend offers the page. Every member is asynchronous:
// it returns at once and settles its reply exactly once, later or right away,
// on the thread that called Bridge::handle. Replies must also be dropped on
// that thread: a reply let go of without an answer rejects the page's call.
class PlatformServices {
 public:
  virtual ~PlatformServices() = default;
  // Modal to the window; the first non-empty extension of any filter, in the
  // order given, is appended when the user types a name without one.
  virtual void saveDialog(const SaveDialogOptions& options, PathReply reply) = 0;
  // An information box with one confirm button, modal to the window.
  virtual void messageBox(const std::string& text, const std::string& title, Reply reply) = 0;
  // Replaces the file atomically with the UTF-8 text; the bridge has already
  // checked that the path may be written. The text is handed over, not
  // copied: an exported document can be hundreds of megabytes.
  virtual void writeTextFile(const std::string& path, std::string text, Reply reply) = 0;
  // Opens an address that the link policy already allowed with the system's
  // default handler.
  virtual void openLink(const std::string& address, Reply reply) = 0;

  // The library of archive folders, shared by the run's windows. Its results
  // are the JSON values the README's bridge table describes; which folders
  // and archives a call may name is the library's to check, as only it
  // knows its folders and its index.
  virtual void libraryState(Reply reply) = 0;
  // The folder chooser, modal to the window; null when cancelled.
  virtual void libraryAddFolder(Reply reply) = 0;
  virtual void libraryExcludeFolder(const std::string& folder, Reply reply) = 0;
  virtual void libraryRemoveFolder(const std::string& path, Reply reply) = 0;
  virtual void libraryFiles(Reply reply) = 0;
  virtual void librarySearch(const LibraryQuery& query, Reply reply) = 0;
  // Imports the archive into this window as the archive chooser does.
  virtual void libraryOpen(const std::string& path, Reply reply) = 0;
};

// The routing's own rejections, one text each.
Error serviceNotFound(std::string_view name);
Error writeRefused(std::string_view path);  // a path the save dialog did not return
Error linkRefused(std::string_view address);

// Decodes a page message, routes it to a command or a page service, and
// settles the reply. Never throws; every malformed call is rejected, and an
// exception from a command or a service rejects its call.
//
// Services and their args (all results are JSON null unless said):
//   saveDialog    {defaultPath: text, filters?: [{name: text, extensions: [text]}]}
//                 -> the chosen path (text) or null when cancelled
//   messageBox    {text: text, title?: text}
//   writeTextFile {path: text, text: text}   only paths saveDialog returned in this run
//   openLink      {url: text}                only addresses the link policy allows
//   libraryState {}, libraryAddFolder {}, libraryFiles {}
//   libraryExcludeFolder {folder: text}, libraryRemoveFolder {path: text},
//   libraryOpen {path: text}
//   librarySearch {query: text, thinking?: boolean, limit?: integer 1..200}
class Bridge {
 public:
  Bridge(const CommandTable& commands, PlatformServices& services);
  void handle(std::string_view message, Reply reply);

 private:
  const CommandTable& commands_;
  PlatformServices& services_;
  // Granted by the save dialog in this run. Shared with pending dialog
  // replies, which may outlive the bridge when the window goes first.
  std::shared_ptr<std::set<std::string>> writablePaths_;
};

}  // namespace qm
