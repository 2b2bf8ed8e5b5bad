#pragma once

#include <webkit/webkit.h>

#include "gtk/window/archive_chooser.h"
#include "gtk/window/conversation_print.h"
#include "gtk/window/find_bar.h"

namespace qm::gtk {

// What the reader's keys act on besides the view and the window.
struct KeyTargets {
  FindBar* findBar;
  ArchiveChooser* archiveChooser;
  ConversationPrint* print;
};

// The reader's keys (core/reader_keys), taken before the page sees them:
// the archive chooser, closing, zoom, find and print; browser keys that
// would reload or leave the page do nothing. While one of the window's
// dialogs is open, none of them act. The targets must outlive the window.
void bindReaderKeys(GtkWindow* window, WebKitWebView* view, KeyTargets targets);

}  // namespace qm::gtk
