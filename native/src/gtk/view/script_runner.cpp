#include "gtk/view/script_runner.h"

#include <memory>
#include <string>
#include <utility>

#include "gtk/gobject_ptr.h"

namespace qm::gtk {
namespace {

void onFinished(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(data));
  GError* rawError = nullptr;
  auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, &rawError));
  const ErrorPtr error(rawError);
  if (!value) {
    (*done)(Error{error ? error->message : "the script gave no result"});
    return;
  }
  const CharPtr text(jsc_value_is_undefined(value.get()) ? nullptr
                                                         : jsc_value_to_json(value.get(), 0));
  nlohmann::json parsed =
      text ? nlohmann::json::parse(text.get(), nullptr, false) : nlohmann::json(nullptr);
  if (parsed.is_discarded()) parsed = nullptr;
  (*done)(std::move(parsed));
}

}  // namespace

void runScriptForJson(WebKitWebView* view, std::string_view body, GCancellable* cancellable,
                      ScriptDone done, const char* world) {
  webkit_web_view_call_async_javascript_function(view, std::string(body).c_str(), -1, nullptr,
                                                 world, nullptr, cancellable, onFinished,
                                                 new ScriptDone(std::move(done)));
}

}  // namespace qm::gtk
