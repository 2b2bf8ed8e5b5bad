#pragma once

#include <gio/gio.h>
#include <webkit/webkit.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/result.h"

namespace qm::gtk {

using ScriptDone = std::function<void(Result<nlohmann::json>)>;

// Runs `body` as the body of an async function in the view's page and hands
// `done` what it resolves with, as JSON: undefined, and values JSON has no
// form for, become null; a thrown error, a rejection or cancelling is the
// error's text. What the test harness and the benchmark host drive the page
// with, and what the host runs in its page to open the archive chooser and
// to prepare a print. `world` names a script world of the host's own to run
// in instead of the page's.
void runScriptForJson(WebKitWebView* view, std::string_view body, GCancellable* cancellable,
                      ScriptDone done, const char* world = nullptr);

}  // namespace qm::gtk
