#pragma once

#include <gio/gio.h>
#include <webkit/webkit.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/result.h"

namespace qm::gtk {

using ScriptDone = std::function<void(Result<nlohmann::json>)>;

// One script for the page: the body of an async function, the values bound to
// its argument names (a JSON object of texts and numbers, the only values
// WebKit binds: given as values, never spliced into the source; any other
// value throws std::invalid_argument), and the script world of the host's own
// it runs in, or the page's own world when null.
struct Script {
  std::string_view body;
  nlohmann::json arguments = nlohmann::json::object();
  const char* world = nullptr;
};

// The one way the host, its tests and its benchmark run a script in the page.
// Scripts run in the order they are sent. `done` gets what the script resolves
// with, as JSON (undefined, and values JSON has no form for, become null), or
// a thrown error's or rejection's text; without a `done`, a failure is said
// on the log. Once `cancellable` is cancelled (its owner is going), `done` is
// never called, so it may hold its owner by a plain pointer.
void runScript(WebKitWebView* view, const Script& script, GCancellable* cancellable,
               ScriptDone done = {});

}  // namespace qm::gtk
