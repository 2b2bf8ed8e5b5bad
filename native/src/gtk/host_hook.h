#pragma once

// The one seam of the GTK host's start-up, for builds that add something
// around the shipped application (the benchmark host) without copying it.

#include <functional>
#include <span>
#include <string>

#include "core/commands.h"
#include "core/settings.h"
#include "gtk/view/web_view.h"

namespace qm::gtk {

// Called with each window's web view as soon as it exists and before the
// page is opened in it. `quit` closes the windows and so ends the run.
using WebViewHook = std::function<void(AppWebView& webView, std::function<void()> quit)>;

// runHost (host.h) with the hook; an empty hook is the shipped start-up.
int runHostWith(const AppSettings& settings, const CommandTable& commands, WebViewHook hook,
                std::span<const std::string> archives = {});

}  // namespace qm::gtk
