#include "bench_channel.h"

#include <gio/gunixinputstream.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "gtk/script_runner.h"

namespace qm::bench {
namespace {

using nlohmann::json;

void reply(long long id, const char* key, const json& value) {
  emitLine(json{{"id", id}, {key, value}}.dump());
}

json timeOrNull(const std::optional<gint64>& at) { return at ? json(*at) : json(nullptr); }

// The page's next frame, as the page probe waits for it: a frame callback,
// then a task, which runs once that frame has been drawn.
constexpr const char* kNextFrameScript =
    "await new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve)));";

}  // namespace

void emitLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

BenchChannel::BenchChannel(WebKitWebView* view, std::function<void()> quit)
    : view_(gtk::GObjectPtr<WebKitWebView>::ref(view)),
      quit_(std::move(quit)),
      cancellable_(gtk::GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(onRunFileChooser), this);
  WebKitFindController* finder = webkit_web_view_get_find_controller(view);
  g_signal_connect(finder, "found-text", G_CALLBACK(onFound), this);
  g_signal_connect(finder, "counted-matches", G_CALLBACK(onCounted), this);
  g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(onNotFound), this);
  auto stdinStream =
      gtk::GObjectPtr<GInputStream>::adopt(g_unix_input_stream_new(STDIN_FILENO, FALSE));
  input_ = gtk::GObjectPtr<GDataInputStream>::adopt(g_data_input_stream_new(stdinStream.get()));
  readNextLine();
}

BenchChannel::~BenchChannel() {
  g_cancellable_cancel(cancellable_.get());
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view_.get()), this);
}

void BenchChannel::onLoadChanged(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Taken first thing, before the line is formatted and written.
  const gint64 at = g_get_monotonic_time();
  emitLine(json{{"event", "loaded"}, {"at", at}}.dump());
}

// Stands in for the person at the file chooser, as Playwright's setFiles
// does for Chromium: the page's real input receives the file.
gboolean BenchChannel::onRunFileChooser(WebKitWebView* /*view*/, WebKitFileChooserRequest* request,
                                        gpointer self) {
  auto* channel = static_cast<BenchChannel*>(self);
  if (channel->chosenFile_.empty()) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  const char* files[] = {channel->chosenFile_.c_str(), nullptr};
  webkit_file_chooser_request_select_files(request, files);
  return TRUE;
}

void BenchChannel::readNextLine() {
  g_data_input_stream_read_line_async(input_.get(), G_PRIORITY_DEFAULT, cancellable_.get(), onLine,
                                      this);
}

void BenchChannel::onLine(GObject* source, GAsyncResult* result, gpointer self) {
  GError* rawError = nullptr;
  gtk::CharPtr line(g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result,
                                                         nullptr, &rawError));
  gtk::ErrorPtr error(rawError);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* channel = static_cast<BenchChannel*>(self);
  if (!line) {  // end of input or a read error: the driver is gone
    channel->quit_();
    return;
  }
  channel->handle(line.get());
  channel->readNextLine();
}

void BenchChannel::handle(std::string_view line) {
  const json message = json::parse(line, nullptr, false);
  if (!message.is_object() || !message.contains("id")) {
    emitLine(json{{"event", "unreadable"}, {"line", line}}.dump());
    return;
  }
  const long long id = message.value("id", 0LL);
  if (message.contains("run")) {
    runScript(id, message["run"].get<std::string>());
  } else if (message.contains("choose")) {
    chosenFile_ = message["choose"].get<std::string>();
    reply(id, "value", nullptr);
  } else if (message.contains("nextFind")) {
    find_ = FindWatch{};
    find_.foundId = id;
  } else if (message.contains("findCounted")) {
    find_.countedId = id;
    if (find_.countedAt) answerCounted();
  } else if (message.contains("quit")) {
    reply(id, "value", nullptr);
    quit_();
  } else {
    reply(id, "error", "unknown request");
  }
}

void BenchChannel::runScript(long long id, const std::string& body) {
  gtk::runScriptForJson(view_.get(), body, cancellable_.get(), [id](Result<json> result) {
    if (const auto* error = std::get_if<Error>(&result)) {
      reply(id, "error", error->message);
    } else {
      reply(id, "value", std::get<json>(result));
    }
  });
}

// The first match of a search (stepping to the next one is not watched).
void BenchChannel::onFound(WebKitFindController* /*finder*/, guint /*count*/, gpointer self) {
  auto* channel = static_cast<BenchChannel*>(self);
  if (!channel->find_.foundId || channel->find_.foundAt) return;
  channel->find_.foundAt = g_get_monotonic_time();
  const long long id = *channel->find_.foundId;
  gtk::runScriptForJson(channel->view_.get(), kNextFrameScript, channel->cancellable_.get(),
                        [channel, id](const Result<json>& /*drawn*/) {
                          if (channel->find_.foundId != id) return;
                          channel->answerFound(g_get_monotonic_time());
                        });
}

void BenchChannel::onCounted(WebKitFindController* /*finder*/, guint count, gpointer self) {
  auto* channel = static_cast<BenchChannel*>(self);
  if (channel->find_.countedAt) return;
  channel->find_.countedAt = g_get_monotonic_time();
  channel->find_.count = count;
  if (channel->find_.countedId) channel->answerCounted();
}

void BenchChannel::onNotFound(WebKitFindController* finder, gpointer self) {
  auto* channel = static_cast<BenchChannel*>(self);
  if (channel->find_.foundId && !channel->find_.foundAt) channel->answerFound(std::nullopt);
  onCounted(finder, 0, self);
}

void BenchChannel::answerFound(const std::optional<gint64>& drawnAt) {
  const char* text =
      webkit_find_controller_get_search_text(webkit_web_view_get_find_controller(view_.get()));
  reply(*find_.foundId, "value",
        json{{"text", text == nullptr ? "" : text},
             {"foundAt", timeOrNull(find_.foundAt)},
             {"drawnAt", timeOrNull(drawnAt)}});
  find_.foundId.reset();
}

void BenchChannel::answerCounted() {
  reply(*find_.countedId, "value", json{{"countedAt", *find_.countedAt}, {"count", find_.count}});
  find_.countedId.reset();
}

}  // namespace qm::bench
