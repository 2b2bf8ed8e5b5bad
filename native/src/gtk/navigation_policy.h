#pragma once

#include <webkit/webkit.h>

#include <string_view>

namespace qm::gtk {

// Whether the view may load this address in any of its frames: the app's own
// origin, the page's own object URLs (its download fallback) and empty
// frames. Never a file: address (a dropped file is the page's business, not
// something to open), never another origin.
bool mayNavigateTo(std::string_view uri);

// Keeps the view on the app's origin and lets it open no new windows.
void confineNavigation(WebKitWebView* view);

}  // namespace qm::gtk
