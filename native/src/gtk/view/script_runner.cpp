/*
 * Runs a script body in the page and brings its outcome back as JSON. runScript turns the
 * arguments into a variant dictionary, puts the callback in a heap record and starts WebKit's
 * asynchronous call; onFinished later takes the record back and reports a value or an error. The
 * arguments are converted first, so a refused one throws to the caller before a record is made or
 * a script started.
 */
#include "gtk/view/script_runner.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "gtk/gobject_ptr.h"

namespace qm::gtk {
namespace {

// Travels through WebKit as a raw pointer, which onFinished takes back and deletes. Its own
// reference to the cancellable lets onFinished still ask it after the owner has released its one.
struct PendingScript {
  GObjectPtr<GCancellable> cancellable;
  ScriptDone done;
};

// WebKit binds texts and numbers; any other value (a boolean among them) makes
// it refuse the whole call, so such a value is refused here, where the caller
// hears of it.
GVariant* argumentValue(const std::string& name, const nlohmann::json& value) {
  if (value.is_string()) return g_variant_new_string(value.get_ref<const std::string&>().c_str());
  // Tested before the signed case because is_number_integer is true for unsigned values as well:
  // 18446744073709551615 would otherwise be sent as -1.
  if (value.is_number_unsigned()) return g_variant_new_uint64(value.get<std::uint64_t>());
  if (value.is_number_integer()) return g_variant_new_int64(value.get<std::int64_t>());
  if (value.is_number_float()) return g_variant_new_double(value.get<double>());
  throw std::invalid_argument("the script argument " + name + " is not a text or a number");
}

// a{sv}, as WebKit binds a dictionary's entries to the function's names.
// WebKit only reads it and takes no reference, so it is ours to release.
VariantPtr argumentsDictionary(const nlohmann::json& arguments) {
  if (arguments.empty()) return nullptr;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  try {
    for (const auto& [name, value] : arguments.items()) {
      // The dictionary takes over the floating variant, so nothing is left to release here.
      g_variant_dict_insert_value(&dict, name.c_str(), argumentValue(name, value));
    }
  } catch (...) {
    // A dictionary on the stack frees its entries only when cleared or ended, so those added
    // before the refused value are released here.
    g_variant_dict_clear(&dict);
    throw;
  }
  return VariantPtr(g_variant_ref_sink(g_variant_dict_end(&dict)));
}

void onFinished(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingScript> pending(static_cast<PendingScript*>(data));
  GError* rawError = nullptr;
  auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, &rawError));
  const ErrorPtr error(rawError);
  // Asked of the cancellable itself, not of the error, since a script may have succeeded just
  // before the cancel. What `done` points to may be gone by now, so neither a value nor a failure
  // is passed on.
  if (pending->cancellable && g_cancellable_is_cancelled(pending->cancellable.get())) return;
  if (!value) {
    const std::string why = error ? error->message : "the script gave no result";
    if (pending->done) {
      pending->done(Error{why});
    } else {
      g_warning("a script in the page failed: %s", why.c_str());
    }
    return;
  }
  if (!pending->done) return;
  const CharPtr text(jsc_value_is_undefined(value.get()) ? nullptr
                                                         : jsc_value_to_json(value.get(), 0));
  nlohmann::json parsed =
      text ? nlohmann::json::parse(text.get(), nullptr, false) : nlohmann::json(nullptr);
  // With exceptions turned off, unreadable text gives a discarded value instead of throwing
  // through WebKit's C callback.
  if (parsed.is_discarded()) parsed = nullptr;
  pending->done(std::move(parsed));
}

}  // namespace

void runScript(WebKitWebView* view, const Script& script, GCancellable* cancellable,
               ScriptDone done) {
  const VariantPtr arguments = argumentsDictionary(script.arguments);
  auto* pending = new PendingScript{
      cancellable ? GObjectPtr<GCancellable>::ref(cancellable) : GObjectPtr<GCancellable>(),
      std::move(done)};
  // The length -1 means that the body ends at its NUL, which a string_view does not promise, hence
  // the std::string.
  webkit_web_view_call_async_javascript_function(view, std::string(script.body).c_str(), -1,
                                                 arguments.get(), script.world, nullptr,
                                                 cancellable, onFinished, pending);
}

}  // namespace qm::gtk
