#include "bench_channel.h"

#include <gio/gunixinputstream.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "gtk/view/script_runner.h"

namespace qm::bench {
namespace {

using nlohmann::json;

void reply(long long id, const char* key, const json& value) {
  emitLine(json{{"id", id}, {key, value}}.dump());
}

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

BenchChannel::BenchChannel(WebKitWebView* view, gtk::ReaderChrome* chrome,
                           std::function<void()> quit)
    : view_(gtk::GObjectPtr<WebKitWebView>::ref(view)),
      chrome_(chrome),
      quit_(std::move(quit)),
      cancellable_(gtk::GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  auto stdinStream =
      gtk::GObjectPtr<GInputStream>::adopt(g_unix_input_stream_new(STDIN_FILENO, FALSE));
  input_ = gtk::GObjectPtr<GDataInputStream>::adopt(g_data_input_stream_new(stdinStream.get()));
  readNextLine();
}

BenchChannel::~BenchChannel() {
  g_cancellable_cancel(cancellable_.get());
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (chrome_ != nullptr) g_signal_handlers_disconnect_by_data(chrome_->findBar().status(), this);
}

void BenchChannel::onLoadChanged(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Taken first thing, before the line is formatted and written.
  const gint64 at = g_get_monotonic_time();
  emitLine(json{{"event", "loaded"}, {"at", at}}.dump());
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
    if (chrome_ == nullptr) {
      reply(id, "error", "the window has no archive chooser");
      return;
    }
    // Stands in for the person at the file chooser, as Playwright's setFiles
    // does for Chromium: the page's real input receives the file.
    chrome_->archiveChooser().answerNextWith(message["choose"].get<std::string>());
    reply(id, "value", nullptr);
  } else if (message.contains("nextFind")) {
    watchFindBar(id, message["nextFind"].get<std::string>());
  } else if (message.contains("quit")) {
    reply(id, "value", nullptr);
    quit_();
  } else {
    reply(id, "error", "unknown request");
  }
}

void BenchChannel::runScript(long long id, const std::string& body) {
  gtk::runScript(view_.get(), {body}, cancellable_.get(), [id](Result<json> result) {
    if (const auto* error = std::get_if<Error>(&result)) {
      reply(id, "error", error->message);
    } else {
      reply(id, "value", std::get<json>(result));
    }
  });
}

void BenchChannel::watchFindBar(long long id, std::string answer) {
  if (chrome_ == nullptr) {
    reply(id, "error", "the window has no find bar");
    return;
  }
  GtkWidget* status = chrome_->findBar().status();
  findId_ = id;
  findAnswer_ = std::move(answer);
  g_signal_handlers_disconnect_by_data(status, this);
  g_signal_connect(status, "notify::label", G_CALLBACK(onFindStatus), this);
}

// The bar shows the first match and the count together, once the match is
// selected in the page; "正在查找…" is what it shows meanwhile. The answer
// awaited is the one for the whole text: while the keys come, the bar may
// answer a text typed only in part.
void BenchChannel::onFindStatus(GtkLabel* status, GParamSpec* /*property*/, gpointer self) {
  auto* channel = static_cast<BenchChannel*>(self);
  const std::string text = gtk_label_get_text(status);
  if (!channel->findId_ || text != channel->findAnswer_) return;
  const gint64 shownAt = g_get_monotonic_time();
  const long long id = *channel->findId_;
  channel->findId_.reset();
  const std::string searched =
      gtk_editable_get_text(GTK_EDITABLE(channel->chrome_->findBar().entry()));
  gtk::runScript(channel->view_.get(), {kNextFrameScript}, channel->cancellable_.get(),
                 [id, text, searched, shownAt](const Result<json>& /*drawn*/) {
                   reply(id, "value",
                         json{{"text", searched},
                              {"status", text},
                              {"shownAt", shownAt},
                              {"drawnAt", g_get_monotonic_time()}});
                 });
}

}  // namespace qm::bench
