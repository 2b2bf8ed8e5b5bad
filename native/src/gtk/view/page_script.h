#pragma once

#include <webkit/webkit.h>

namespace qm::gtk {

// The name of the script message handler the page script posts to.
inline constexpr char kMessageChannel[] = "quillmark";

// Installs the page-side service object and the link interception at document
// start, in the top frame of pages of the app's origin only. Pages of any other
// origin never see them.
void installPageScript(WebKitUserContentManager* manager);

// Adds the packaged script `resource` to the same pages, at document start,
// in the script world `world`, which the page's own scripts never see.
void installWorldScript(WebKitUserContentManager* manager, const char* resource, const char* world);

}  // namespace qm::gtk
