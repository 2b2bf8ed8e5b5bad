#pragma once

#include <webkit/webkit.h>

#include "gtk/find_bar.h"

namespace qm::gtk {

// The reader's keys (core/reader_keys), taken before the page sees them:
// the archive chooser, closing, zoom and find; browser keys that would
// reload or leave the page do nothing. While one of the window's dialogs is
// open, none of them act. `findBar` must outlive the window.
void bindReaderKeys(GtkWindow* window, WebKitWebView* view, FindBar& findBar);

}  // namespace qm::gtk
