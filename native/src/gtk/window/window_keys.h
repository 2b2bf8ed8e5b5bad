#pragma once

#include <webkit/webkit.h>

#include "gtk/window/archive_chooser.h"
#include "gtk/window/conversation_print.h"
#include "gtk/window/event_controller.h"
#include "gtk/window/find_bar.h"
#include "gtk/window/reading_mode.h"

namespace qm::gtk {

// What the reader's keys act on besides the view and the window.
struct KeyTargets {
  FindBar* findBar;
  ArchiveChooser* archiveChooser;
  ConversationPrint* print;
  ReadingMode* readingMode;
};

// The reader's keys (core/reader_keys), taken before the page sees them:
// the archive chooser, closing, zoom, find, print and the reading mode; browser keys that
// would reload or leave the page do nothing. While one of the window's
// dialogs is open, none of them act.
class ReaderKeys {
 public:
  ReaderKeys(GtkWindow* window, WebKitWebView* view, KeyTargets targets);

 private:
  static gboolean onKeyPressed(GtkEventControllerKey* controller, guint keyval, guint keycode,
                               GdkModifierType state, gpointer self);

  GtkWindow* window_;  // the controller's widget: the keys come from it
  GObjectPtr<WebKitWebView> view_;
  KeyTargets targets_;
  PartController controller_;
};

}  // namespace qm::gtk
