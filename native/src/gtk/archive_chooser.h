#pragma once

#include <webkit/webkit.h>

#include "gtk/services.h"

namespace qm::gtk {

// Presents the page's file input as the reader's archive chooser: titled in
// the app's language, JSON archives first, starting in the folder of the
// archive chosen last in this run (the home folder at first). The chosen
// archive's folder is remembered in `services`, which must outlive the view.
void useArchiveChooser(WebKitWebView* view, GtkServices& services);

}  // namespace qm::gtk
