#pragma once

#include <webkit/webkit.h>

namespace qm::gtk {

// Keeps the view on the app's origin (as mayNavigateTo in
// core/origin_policy.h rules) and lets it open no new windows.
void confineNavigation(WebKitWebView* view);

}  // namespace qm::gtk
