#pragma once

// The one seam of the GTK host's start-up, for builds that add something
// around the shipped application (the benchmark host) without copying it.

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/commands.h"
#include "core/settings.h"
#include "gtk/view/web_view.h"
#include "gtk/window/reader_chrome.h"

namespace qm::gtk {

// What a hook adds to one window. It goes with the window, before the
// window's chrome and web view, so it may keep both by reference.
class WindowAddition {
 public:
  virtual ~WindowAddition() = default;
};

// Called with each window's web view and the reader's chrome around it as
// soon as both exist, before the page is opened. `quit` closes the windows
// and so ends the run.
using WindowHook = std::function<std::unique_ptr<WindowAddition>(
    AppWebView& webView, ReaderChrome& chrome, std::function<void()> quit)>;

// runHost (host.h) with the hook; an empty hook is the shipped start-up.
int runHostWith(const AppSettings& settings, const CommandTable& commands, WindowHook hook,
                std::span<const std::string> archives = {});

}  // namespace qm::gtk
