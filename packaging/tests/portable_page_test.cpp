// The portable edition in the application's own engine: a plain WebKitGTK web
// view (not the shipped host, which keeps navigation on its own origin) in a
// fresh, ephemeral profile opens the built file from a file:// address with
// nothing beside it, draws both inlined images and imports an archive through
// the page's file input.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "gtk/gobject_ptr.h"
#include "gtk/view/script_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using qm::Error;
using qm::Result;
using qm::gtk::CharPtr;
using qm::gtk::GObjectPtr;
using qm::gtk::runScript;

void spinUntil(const std::function<bool()>& done, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("timed out waiting for " + what);
    }
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
}

class PortablePage : public testing::Test {
 protected:
  void SetUp() override {
    CharPtr folder(g_dir_make_tmp("quillmark-portable-XXXXXX", nullptr));
    ASSERT_NE(folder, nullptr);
    folder_ = folder.get();
    fs::copy_file(QM_PORTABLE_PAGE, folder_ / "quillmark-reader.html");

    session_ = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session_.get(), nullptr));
    window_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window_, 1300, 800);
    gtk_window_set_child(window_, GTK_WIDGET(view_));
    gtk_window_present(window_);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer loaded) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(loaded) = true;
                     }),
                     &loaded_);
    // Where a person would pick the file in the chooser, the test answers it.
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(answerFileChooser), this);

    CharPtr address(
        g_filename_to_uri((folder_ / "quillmark-reader.html").c_str(), nullptr, nullptr));
    webkit_web_view_load_uri(view_, address.get());
    spinUntil([this] { return loaded_; }, "the portable page to load");
    std::ifstream probes(QM_PAGE_PROBES);
    run(std::string(std::istreambuf_iterator<char>(probes), {}));
  }

  void TearDown() override {
    if (window_ == nullptr) return;  // SetUp stopped before it made the window
    g_signal_handlers_disconnect_by_data(view_, &loaded_);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_window_destroy(window_);
    g_main_context_iteration(nullptr, FALSE);
    fs::remove_all(folder_);
  }

  static gboolean answerFileChooser(WebKitWebView* /*view*/, WebKitFileChooserRequest* request,
                                    gpointer self) {
    auto* test = static_cast<PortablePage*>(self);
    const std::string chosen = test->chosenFile_.string();
    const char* files[] = {chosen.c_str(), nullptr};
    webkit_file_chooser_request_select_files(request, files);
    ++test->choosersOpened_;
    return TRUE;
  }

  // Runs `body` as an async function in the page; returns what it resolves with.
  json run(const std::string& body) {
    // Shared with the callback, which may come after a timed-out test is gone.
    auto outcome = std::make_shared<std::optional<Result<json>>>();
    runScript(view_, {body}, nullptr,
              [outcome](Result<json> result) { *outcome = std::move(result); });
    spinUntil([&] { return outcome->has_value(); }, "a script in the page");
    if (const auto* error = std::get_if<Error>(&**outcome)) {
      throw std::runtime_error("script failed: " + error->message);
    }
    return std::get<json>(std::move(**outcome));
  }

  fs::path folder_;
  fs::path chosenFile_;
  int choosersOpened_ = 0;

 private:
  GObjectPtr<WebKitNetworkSession> session_;
  WebKitWebView* view_ = nullptr;  // owned by the window
  GtkWindow* window_ = nullptr;
  bool loaded_ = false;
};

TEST_F(PortablePage, DrawsBothInlinedImagesAtTheirSizes) {
  const json images = run(R"(
    return Promise.all([...document.images].map(async (image) => {
      await image.decode();
      return [image.src.slice(0, image.src.indexOf(',')), image.naturalWidth, image.naturalHeight];
    }));)");
  EXPECT_EQ(images, json::parse(R"([["data:image/png;base64", 455, 461],
                                     ["data:image/jpeg;base64", 430, 430]])"));
  // The footer's code is laid out where a person sees it, not just decoded.
  const json box = run(R"(
    const box = document.querySelector('.qr-code').getBoundingClientRect();
    return [box.width > 0, box.height > 0];)");
  EXPECT_EQ(box, json::parse("[true, true]"));
}

TEST_F(PortablePage, ImportsAnArchiveThroughTheFileInput) {
  chosenFile_ = folder_ / "chat.json";
  std::ofstream(chosenFile_) << R"({"contents": [
    {"role": "user", "parts": [{"text": "你好 <b>&</b>"}]},
    {"role": "model", "parts": [{"text": "Let me think.", "thought": true}, {"text": "Hello 🌍."}]}
  ]})";
  // Scripts the view runs count as a user's gesture, so the click opens the chooser.
  const json result = run(R"(
    const ended = quillmarkProbe.importEnd();
    document.getElementById('drop-zone').click();
    return {
      status: await ended,
      header: document.getElementById('preview-header').textContent,
      rows: document.querySelectorAll('.message-row').length,
      thoughts: document.querySelectorAll('details.thought-box').length,
    };)");
  EXPECT_EQ(choosersOpened_, 1);
  EXPECT_EQ(result["status"], "✅ 解析成功！共 2 条对话，修复 1 处深度思考。");
  EXPECT_NE(result["header"].get<std::string>().find("chat.json"), std::string::npos)
      << result["header"];
  EXPECT_EQ(result["rows"], 2);
  EXPECT_EQ(result["thoughts"], 1);
}

}  // namespace
