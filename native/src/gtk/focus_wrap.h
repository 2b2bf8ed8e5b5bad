#pragma once

#include <webkit/webkit.h>

namespace qm::gtk {

// Tab and Shift+Tab cycle through the page's focusable elements and wrap
// around, instead of the focus leaving the page for nowhere after its last
// element (with the find bar open, GTK's own focus chain passes through the
// bar on the way).
void keepFocusInPage(GtkWindow* window, WebKitWebView* view);

}  // namespace qm::gtk
