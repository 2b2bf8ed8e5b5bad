#include "gtk/window/reading_mode.h"

#include <string>

#include "core/page_names.h"
#include "gtk/view/script_runner.h"

namespace qm::gtk {
namespace {

const std::string kToggle = "return " + std::string(page::kToggleReadingMode) + "()";

}  // namespace

ReadingMode::ReadingMode(WebKitWebView* view) : view_(GObjectPtr<WebKitWebView>::ref(view)) {}

ReadingMode::~ReadingMode() { g_cancellable_cancel(scripts_.get()); }

// Without a `done`, a page that lacks the function says so on the log.
void ReadingMode::toggle() { runScript(view_.get(), {kToggle}, scripts_.get()); }

}  // namespace qm::gtk
