#pragma once

#include <webkit/webkit.h>

namespace qm::gtk {

// Tab and Shift+Tab go round the page's focusable elements: after the last
// one Tab comes back to the first, Shift+Tab from the first reaches the last;
// with `bar` shown (the find bar), its entry and button are in the round too.
// The view and the bar must live as long as the window.
void wrapFocusAround(GtkWindow* window, WebKitWebView* view, GtkWidget* bar);

}  // namespace qm::gtk
