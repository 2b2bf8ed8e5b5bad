#pragma once

// The benchmark driver's line to a web view, over the process's standard
// input and output, one JSON object a line:
//
//   in:  {"id": 1, "run": "<async function body>"}   run a script in the page
//        {"id": 2, "choose": "/path/to/file"}        answer the page's next file chooser
//        {"id": 3, "quit": true}                     end the process
//        {"id": 4, "nextFind": "第 1 / 3 处"}        answer when the find bar next shows that
//   out: {"event": "loaded", "at": <µs>}            the page finished loading
//        {"id": 1, "value": <JSON>} or {"id": 1, "error": "..."}
//        nextFind's value: {"text", "status", "shownAt", "drawnAt"}: the find
//        bar's text and what it shows, when it showed that and when the page
//        had drawn its next frame after it
//
// Times are CLOCK_MONOTONIC microseconds (g_get_monotonic_time), the clock
// the driver reads when it starts the process, so start-up is measured from
// before exec to the page loaded. Only benchmark builds carry this. When the
// host cannot go on (the web process ended), it says why on standard error
// and ends with status 101.

#include <gio/gio.h>
#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gtk/gobject_ptr.h"
#include "gtk/host_hook.h"
#include "gtk/window/reader_chrome.h"

namespace qm::bench {

// One window's line to the driver; it goes with the window.
class BenchChannel : public gtk::WindowAddition {
 public:
  // `quit` ends the process's main loop; called on "quit" and when the
  // driver closes standard input. `chrome`, the reader's around the view,
  // answers "choose" and "nextFind"; the minimal window has none.
  BenchChannel(WebKitWebView* view, gtk::ReaderChrome* chrome, std::function<void()> quit);
  ~BenchChannel() override;
  BenchChannel(const BenchChannel&) = delete;
  BenchChannel& operator=(const BenchChannel&) = delete;

 private:
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void onLine(GObject* source, GAsyncResult* result, gpointer self);
  static void onFindStatus(GtkLabel* status, GParamSpec* property, gpointer self);

  void readNextLine();
  void handle(std::string_view line);
  void runScript(long long id, const std::string& body);
  void watchFindBar(long long id, std::string answer);

  gtk::GObjectPtr<WebKitWebView> view_;
  gtk::ReaderChrome* chrome_;
  std::function<void()> quit_;
  gtk::GObjectPtr<GDataInputStream> input_;
  gtk::GObjectPtr<GCancellable> cancellable_;
  std::optional<long long> findId_;  // a nextFind waiting for its answer
  std::string findAnswer_;           // and the answer it waits for
};

// Writes one line of output and flushes it, so the driver sees it at once.
void emitLine(const std::string& json);

}  // namespace qm::bench
