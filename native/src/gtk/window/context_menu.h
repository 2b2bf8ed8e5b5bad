#pragma once

#include <webkit/webkit.h>

#include "core/bridge.h"

namespace qm::gtk {

// Replaces the engine's browser menu with the reader's own (core/context_menu):
// copying and selecting through the engine's stock actions, and links opened
// the way a click on them opens them, through the link policy and `services`,
// which must outlive the view.
void useReaderContextMenu(WebKitWebView* view, PlatformServices& services);

}  // namespace qm::gtk
