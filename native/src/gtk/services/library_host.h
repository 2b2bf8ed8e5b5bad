#pragma once

#include <gio/gio.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/bridge.h"
#include "gtk/gobject_ptr.h"
#include "library/folder_list.h"
#include "library/indexer.h"
#include "library/library_json.h"

namespace qm::gtk {

// The run's one library, shared by its windows. It keeps the folder list in
// the data folder and the index up to date: in a thread of its own at start,
// after every change to the list, and a short quiet time after anything
// changes in a folder the walk read (GIO file monitors) or the index file
// goes. Listings, searches and the check before an archive opens run on
// GLib's worker threads. Everything else, and every listener, is on the main
// loop: no call here blocks a window.
class LibraryHost {
 public:
  using Listener = std::function<void(const nlohmann::json& state)>;

  // A listener's hold: it hears of every change while this lives.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::weak_ptr<std::map<int, Listener>> listeners, int id)
        : listeners_(std::move(listeners)), id_(id) {}
    Subscription(Subscription&& other) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();

   private:
    std::weak_ptr<std::map<int, Listener>> listeners_;
    int id_ = 0;
  };

  // `foldersFile`: where the list is kept; `indexFolder`: the index's.
  LibraryHost(std::string foldersFile, std::string indexFolder);
  // Stops a refresh that is going on and waits for it.
  ~LibraryHost();
  LibraryHost(const LibraryHost&) = delete;
  LibraryHost& operator=(const LibraryHost&) = delete;

  // Reads the folder list and starts the first refresh.
  void start();

  nlohmann::json state() const;
  Subscription subscribe(Listener listener);

  // Each changes the list, saves it and refreshes; the new state, or why
  // the change was refused or could not be saved (the list is then as it was).
  Result<nlohmann::json> addFolder(const std::string& folder);
  Result<nlohmann::json> excludeFolder(const std::string& folder);
  Result<nlohmann::json> removeFolder(const std::string& path);

  // Every entry below the folders, not below an excluded one.
  void files(Reply reply) const;
  // At most query.limit results, best first.
  void search(const LibraryQuery& query, Reply reply) const;
  // Settles with nothing when `path` is an archive the index lists below
  // the folders, else with why it may not be opened.
  void checkOpenable(const std::string& path, std::function<void(std::optional<Error>)> done) const;

 private:
  Result<nlohmann::json> change(library::FolderList next);
  void requestRefresh();
  void startRefresh();
  void progressed(std::size_t done, std::size_t total);
  void ended(Result<library::RefreshReport> report, std::vector<std::string> watched);
  void watch(const std::vector<std::string>& folders);
  void watchIndex();
  void scheduleRefresh();
  void notify() const;

  static void onFolderChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self);
  static void onIndexChanged(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event,
                             gpointer self);

  std::string foldersFile_;
  std::string indexFolder_;
  library::FolderList list_;
  std::optional<library::Problem> listProblem_;
  library::Indexing indexing_;
  library::RefreshReport last_;
  bool refreshing_ = false;
  bool again_ = false;  // refresh once more when the running one ends
  guint quiet_ = 0;     // the pending refresh after a quiet time
  std::map<std::string, GObjectPtr<GFileMonitor>> monitors_;
  GObjectPtr<GFileMonitor> indexMonitor_;
  std::shared_ptr<std::map<int, Listener>> listeners_ = std::make_shared<std::map<int, Listener>>();
  int nextListener_ = 0;
  // What the worker's posts find when they reach the main loop: null once
  // the host is gone.
  std::shared_ptr<LibraryHost*> self_ = std::make_shared<LibraryHost*>(this);
  std::jthread worker_;  // last: stopped and joined before the rest goes
};

// Calls the page's libraryChanged(state) in `view` on every change, once the
// page has loaded (a page still loading asks for the state itself).
LibraryHost::Subscription tellPageOfChanges(LibraryHost& library, WebKitWebView* view);

}  // namespace qm::gtk
