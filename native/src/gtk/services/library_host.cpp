/*
 * Keeps an index of the listed folders current and answers listings, searches and open checks from
 * it. Start, a change to the list or a quiet time after a file event leads to requestRefresh,
 * which lets one refresh run at a time on worker_; a request made meanwhile sets again_, and ended
 * starts the follow-up. The refresh thread gets copies of the settings and posts progress and
 * outcome to the main loop, where self_ tells whether the host still exists. State therefore
 * changes on the main loop alone, and notify hands it to the subscribers.
 */
#include "gtk/services/library_host.h"

#include <chrono>
#include <map>
#include <set>
#include <utility>

#include "core/page_names.h"
#include "gtk/services/background_call.h"
#include "gtk/view/script_runner.h"
#include "library/file_walk.h"
#include "library/index.h"
#include "library/index_database.h"

namespace qm::gtk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// How long the folders stay still before a change is indexed: a file being
// copied in gives many events, and the refresh reads it once.
constexpr guint kQuietMs = 500;
// The page hears of progress at most this often.
constexpr auto kProgressEvery = 200ms;

// Runs `work` on the main loop, from the refresh's thread. An idle source,
// not g_main_context_invoke: that runs `work` right on the calling thread
// whenever the main thread is between two iterations of its loop.
void post(std::function<void()> work) {
  GSource* source = g_idle_source_new();
  // An idle source starts at a lower priority, where redraws and other busy sources could hold the
  // post back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  // Null means the global default context, the main loop's. Attaching takes its own reference, so
  // ours can go at once; the source frees the function after it has run.
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

Error indexError(const std::string& indexFolder, const Error& error) {
  return Error{"the library's index in " + indexFolder + ": " + error.message};
}

// The counts of the index as it stands, for an instance that does not write
// it, as the writer counts them: the index's files of each kind, and the
// FIFOs and the like (`notRegular`) that this instance's own walk found.
library::RefreshReport countsOf(const std::string& indexFolder,
                                const std::vector<std::string>& folders,
                                const std::vector<std::string>& excluded, std::size_t notRegular) {
  library::RefreshReport counts;
  // Set before the index is opened, so the walk's own count survives when the index can't be read
  // and the other counts stay at their defaults.
  counts.others = notRegular;
  auto index = library::Index::open(indexFolder);
  if (isError(index)) return counts;
  const auto kinds = std::get<library::Index>(index).kinds(folders, excluded);
  if (isError(kinds)) return counts;
  for (const auto& [kind, count] : std::get<std::map<std::string, std::size_t>>(kinds)) {
    if (kind == "archive") counts.archives = count;
    if (kind == "too-large") counts.tooLarge = count;
    if (kind == "unreadable") counts.unreadable = count;
    // Added, not assigned: with 2 FIFOs from the walk and 3 files of kind "other" in the index,
    // the total is 5.
    if (kind == "other") counts.others += count;
  }
  return counts;
}

}  // namespace

// Ends the listener held so far before taking over the other's. The moved-from weak pointer is
// left empty, so the other's destructor erases nothing. Without the self check, assigning a
// subscription to itself would drop its own listener.
LibraryHost::Subscription& LibraryHost::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    if (const auto listeners = listeners_.lock()) listeners->erase(id_);
    listeners_ = std::move(other.listeners_);
    id_ = other.id_;
  }
  return *this;
}

LibraryHost::Subscription::~Subscription() {
  // The lock fails once the host has gone, so a subscription may outlive its host.
  if (const auto listeners = listeners_.lock()) listeners->erase(id_);
  listeners_.reset();
}

LibraryHost::LibraryHost(std::string foldersFile, std::string indexFolder)
    : foldersFile_(std::move(foldersFile)), indexFolder_(std::move(indexFolder)) {}

// The order matters. Clearing self_ first turns posts that are already queued, or that the worker
// still makes before it is joined, into no-ops when the main loop reaches them later. The timer
// and the monitors' handlers carry a plain pointer to the host, so they must be removed before it
// is freed.
LibraryHost::~LibraryHost() {
  *self_ = nullptr;
  if (quiet_ != 0) g_source_remove(quiet_);
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
  for (auto& [folder, monitor] : monitors_) {
    g_signal_handlers_disconnect_by_data(monitor.get(), this);
    g_file_monitor_cancel(monitor.get());
  }
  if (indexMonitor_) {
    g_signal_handlers_disconnect_by_data(indexMonitor_.get(), this);
    g_file_monitor_cancel(indexMonitor_.get());
  }
}

void LibraryHost::start() {
  library::LoadedFolders loaded = library::loadFolderList(foldersFile_);
  list_ = std::move(loaded.list);
  listProblem_ = std::move(loaded.problem);
  requestRefresh();
}

json LibraryHost::state() const {
  return library::stateJson(list_, indexing_, last_, listProblem_);
}

LibraryHost::Subscription LibraryHost::subscribe(Listener listener) {
  // Ids start at 1, so the 0 of a default Subscription matches no listener. The new listener isn't
  // called with the present state; it hears from the next notify on.
  const int id = ++nextListener_;
  listeners_->emplace(id, std::move(listener));
  return Subscription(listeners_, id);
}

void LibraryHost::notify() const {
  const json now = state();
  // A copy: a listener may end its own or another's subscription.
  const std::map<int, Listener> listeners = *listeners_;
  // Listeners are called in the order they subscribed. One whose subscription ends during this
  // round is still called from the copy, for the last time.
  for (const auto& [id, listener] : listeners) listener(now);
}

Result<json> LibraryHost::addFolder(const std::string& folder) {
  library::FolderList next = list_;
  // Nothing to add means no save, no refresh and no notification; the caller just gets the present
  // state.
  if (!next.add(folder)) return state();
  return change(std::move(next));
}

Result<json> LibraryHost::excludeFolder(const std::string& folder) {
  library::FolderList next = list_;
  // Three outcomes: an error is passed on, false means the list is unchanged and nothing is saved,
  // true goes on to change().
  const Result<bool> excluded = next.exclude(folder);
  if (isError(excluded)) return std::get<Error>(excluded);
  if (!std::get<bool>(excluded)) return state();
  return change(std::move(next));
}

Result<json> LibraryHost::removeFolder(const std::string& path) {
  library::FolderList next = list_;
  const Result<bool> removed = next.remove(path);
  if (isError(removed)) return std::get<Error>(removed);
  return change(std::move(next));
}

Result<json> LibraryHost::change(library::FolderList next) {
  // Saved before it is adopted, so a failed write leaves list_ and the running refresh untouched.
  const Result<bool> saved = library::saveFolderList(foldersFile_, next);
  if (isError(saved)) return std::get<Error>(saved);
  list_ = std::move(next);
  listProblem_.reset();
  // The running refresh may be walking a folder that is no longer listed:
  // it stops, and the next one starts from the new list.
  if (refreshing_) worker_.request_stop();
  // While a refresh runs this just sets again_, and ended() starts the new one when the stopped
  // worker reports back.
  requestRefresh();
  notify();
  return state();
}

void LibraryHost::requestRefresh() {
  if (refreshing_) {
    again_ = true;
    return;
  }
  startRefresh();
}

void LibraryHost::startRefresh() {
  // With no folders there is nothing to index: the state and counts are reset and watch({}) drops
  // every folder monitor. No thread starts, so no ended() follows.
  if (list_.folders().empty()) {
    indexing_ = {};
    last_ = {};
    watch({});
    return;
  }
  refreshing_ = true;
  again_ = false;
  indexing_ = {library::Indexing::State::running, 0, 0, {}};
  // The previous worker has posted its outcome as its last step by now, so this join waits for
  // little more than the thread's exit.
  if (worker_.joinable()) worker_.join();
  // Everything is captured by value: the main thread may replace list_ while the worker runs. The
  // worker must not read through self; it passes it on to the posts.
  worker_ = std::jthread([self = self_, indexFolder = indexFolder_, folders = list_.roots(),
                          excluded = list_.excluded()](std::stop_token stop) {
    // Set back by one interval so that the first step is posted at once. With steps at 0, 50, 150
    // and 200 ms, those at 0 and 200 are posted and the two between are dropped.
    auto lastPost = std::chrono::steady_clock::now() - kProgressEvery;
    auto report = library::refreshIndex(
        indexFolder, folders,
        [&](const library::RefreshProgress& step) {
          const auto now = std::chrono::steady_clock::now();
          if (now - lastPost < kProgressEvery) return;
          lastPost = now;
          post([self, done = step.done, total = step.total] {
            if (*self != nullptr) (*self)->progressed(done, total);
          });
        },
        stop, excluded);
    std::vector<std::string> watched;
    if (const auto* done = std::get_if<library::RefreshReport>(&report); done && done->elsewhere) {
      // Watched all the same, so that a change after the other instance
      // has ended lets this one take over.
      library::WalkResult walk = library::walkFolders(folders, stop, excluded);
      watched = std::move(walk.folders);
      auto& counted = std::get<library::RefreshReport>(report);
      counted = countsOf(indexFolder, folders, excluded, walk.notRegular);
      // Set again because countsOf returned a fresh report, and ended() chooses the state and the
      // folders to watch by this flag.
      counted.elsewhere = true;
    }
    post([self, report = std::move(report), watched = std::move(watched)]() mutable {
      if (*self != nullptr) (*self)->ended(std::move(report), std::move(watched));
    });
  });
}

void LibraryHost::progressed(std::size_t done, std::size_t total) {
  if (!refreshing_) return;
  indexing_.done = done;
  indexing_.total = total;
  notify();
}

void LibraryHost::ended(Result<library::RefreshReport> report, std::vector<std::string> watched) {
  // Cleared first, since the follow-up refresh below sets it again. After an error, last_ and the
  // monitors stay as they were, so a later folder event can still bring a new attempt.
  refreshing_ = false;
  if (const Error* error = std::get_if<Error>(&report)) {
    indexing_ = {library::Indexing::State::failed, 0, 0, indexError(indexFolder_, *error).message};
  } else {
    library::RefreshReport& done = std::get<library::RefreshReport>(report);
    const bool elsewhere = done.elsewhere;
    indexing_ = {
        elsewhere ? library::Indexing::State::elsewhere : library::Indexing::State::idle, 0, 0, {}};
    // The writer's report names the folders it walked; they are copied out before last_ takes the
    // report. For an index written elsewhere, `watched` already holds this instance's own walk.
    if (!elsewhere) watched = done.folders;
    last_ = std::move(done);
    watch(watched);
  }
  watchIndex();
  // Before notify(), so that listeners hear of the follow-up as running and don't see an idle
  // state in between.
  if (again_) startRefresh();
  notify();
}

// Brings the monitors in line with `folders`: those no longer wanted are cancelled, those already
// there are kept, so no events are lost on them, and new ones are added. The set also folds
// duplicate paths into one monitor.
void LibraryHost::watch(const std::vector<std::string>& folders) {
  const std::set<std::string> wanted(folders.begin(), folders.end());
  for (auto it = monitors_.begin(); it != monitors_.end();) {
    if (wanted.contains(it->first)) {
      ++it;
      continue;
    }
    g_signal_handlers_disconnect_by_data(it->second.get(), this);
    g_file_monitor_cancel(it->second.get());
    it = monitors_.erase(it);
  }
  for (const std::string& folder : wanted) {
    if (monitors_.contains(folder)) continue;
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(folder.c_str()));
    GError* error = nullptr;
    auto monitor = GObjectPtr<GFileMonitor>::adopt(
        g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error));
    if (!monitor) {
      // Without a watch the folder is still indexed at start and whenever
      // another folder changes.
      g_warning("cannot watch %s for changes: %s", folder.c_str(), error->message);
      g_error_free(error);
      continue;
    }
    g_signal_connect(monitor.get(), "changed", G_CALLBACK(onFolderChanged), this);
    monitors_.emplace(folder, std::move(monitor));
  }
}

// The index file deleted or replaced under a running instance: the next
// refresh builds it again.
void LibraryHost::watchIndex() {
  // One monitor serves for the host's life. If creating it failed, indexMonitor_ is still null and
  // the end of the next refresh tries again.
  if (indexMonitor_) return;
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(indexFolder_.c_str()));
  indexMonitor_ = GObjectPtr<GFileMonitor>::adopt(
      g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
  if (indexMonitor_) {
    g_signal_connect(indexMonitor_.get(), "changed", G_CALLBACK(onIndexChanged), this);
  }
}

void LibraryHost::onFolderChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
  static_cast<LibraryHost*>(self)->scheduleRefresh();
}

void LibraryHost::onIndexChanged(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event,
                                 gpointer self) {
  auto* host = static_cast<LibraryHost*>(self);
  // A refresh writes to this folder itself; reacting to plain changes would let each refresh set
  // off another.
  if (event != G_FILE_MONITOR_EVENT_DELETED && event != G_FILE_MONITOR_EVENT_MOVED_OUT &&
      event != G_FILE_MONITOR_EVENT_RENAMED) {
    return;
  }
  const CharPtr path(g_file_get_path(file));
  if (path && path.get() == library::indexDatabasePath(host->indexFolder_)) {
    host->scheduleRefresh();
  }
}

// Each event restarts the wait. With events at 0, 300 and 600 ms, one refresh is requested at
// about 1100 ms.
void LibraryHost::scheduleRefresh() {
  if (quiet_ != 0) g_source_remove(quiet_);
  quiet_ = g_timeout_add(
      kQuietMs,
      [](gpointer data) -> gboolean {
        auto* host = static_cast<LibraryHost*>(data);
        // The source ends with this call, so its id is forgotten first; otherwise the next
        // scheduleRefresh or the destructor would remove a source that no longer exists.
        host->quiet_ = 0;
        host->requestRefresh();
        // requestRefresh tells nobody by itself, so this is how listeners learn that indexing has
        // begun.
        host->notify();
        return G_SOURCE_REMOVE;
      },
      this);
}

void LibraryHost::files(Reply reply) const {
  // Answered right here, before the call returns, without opening an index that may not exist yet.
  if (list_.folders().empty()) return reply(json::array());
  // The work holds copies and no pointer to the host, so it may finish after the host has gone.
  // Each call opens the index for itself on the worker thread.
  runInBackground(
      [indexFolder = indexFolder_, folders = list_.roots(),
       excluded = list_.excluded()]() -> Result<json> {
        auto index = library::Index::open(indexFolder);
        if (const Error* error = std::get_if<Error>(&index)) return indexError(indexFolder, *error);
        auto files = std::get<library::Index>(index).files(folders, excluded);
        if (const Error* error = std::get_if<Error>(&files)) return indexError(indexFolder, *error);
        json entries = json::array();
        for (const auto& file : std::get<std::vector<library::IndexedFile>>(files)) {
          entries.push_back(library::entryJson(file));
        }
        return entries;
      },
      std::move(reply));
}

void LibraryHost::search(const LibraryQuery& query, Reply reply) const {
  if (list_.folders().empty()) return reply(json::array());
  library::SearchOptions options;
  options.withThinking = query.thinking;
  options.conversations = static_cast<std::size_t>(query.limit);
  // The folders as listed now go with the query, so entries still in the index from a folder just
  // removed are not searched.
  options.within = list_.roots();
  options.without = list_.excluded();
  runInBackground(
      [indexFolder = indexFolder_, text = query.text, options]() -> Result<json> {
        auto index = library::Index::open(indexFolder);
        if (const Error* error = std::get_if<Error>(&index)) return indexError(indexFolder, *error);
        auto found = std::get<library::Index>(index).search(text, options);
        if (const Error* error = std::get_if<Error>(&found)) return indexError(indexFolder, *error);
        json results = json::array();
        for (const auto& conversation : std::get<std::vector<library::ConversationHits>>(found)) {
          results.push_back(library::resultJson(conversation));
        }
        return results;
      },
      std::move(reply));
}

void LibraryHost::checkOpenable(const std::string& path,
                                std::function<void(std::optional<Error>)> done) const {
  const Error refused{"refused to open " + path + ": not an archive the library lists"};
  // The list is checked first, in memory: a path outside the listed folders is refused without
  // reading the index.
  if (!list_.covers(path)) return done(refused);
  runInBackground(
      [indexFolder = indexFolder_, path]() -> Result<json> {
        auto index = library::Index::open(indexFolder);
        if (const Error* error = std::get_if<Error>(&index)) return indexError(indexFolder, *error);
        auto file = std::get<library::Index>(index).file(path);
        if (const Error* error = std::get_if<Error>(&file)) return indexError(indexFolder, *error);
        const auto& listed = std::get<std::optional<library::IndexedFile>>(file);
        // A path the index doesn't hold, or holds as another kind such as "too-large", gives false
        // and so the refusal. Failing to read the index gives its own error instead.
        return listed && listed->kind == "archive";
      },
      [done = std::move(done), refused](Result<json> result) {
        if (const Error* error = std::get_if<Error>(&result)) return done(*error);
        done(std::get<json>(result) == true ? std::nullopt : std::optional<Error>(refused));
      });
}

LibraryHost::Subscription tellPageOfChanges(LibraryHost& library, WebKitWebView* view) {
  static const std::string call = std::string(page::kLibraryChanged) + "(JSON.parse(state));";
  // The listener holds a reference to the view, so the view stays alive until the returned
  // subscription ends.
  return library.subscribe([view = GObjectPtr<WebKitWebView>::ref(view)](const json& state) {
    if (webkit_web_view_is_loading(view.get())) return;
    // The state goes in as an argument holding JSON text, which the page parses, so quotes in a
    // folder's name can't break the script.
    runScript(view.get(), {call, {{"state", state.dump()}}}, nullptr);
  });
}

}  // namespace qm::gtk
