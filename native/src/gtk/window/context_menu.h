#pragma once

#include <webkit/webkit.h>

#include "core/bridge.h"
#include "gtk/gobject_ptr.h"
#include "gtk/window/reading_mode.h"

namespace qm::gtk {

// Replaces the engine's browser menu with the reader's own (core/context_menu):
// copying and selecting through the engine's stock actions, and links opened
// the way a click on them opens them, through the link policy and `services`,
// and the reading mode switched through `readingMode`; both must outlive the
// menu.
class ReaderContextMenu {
 public:
  ReaderContextMenu(WebKitWebView* view, PlatformServices& services, ReadingMode& readingMode);
  ~ReaderContextMenu();
  ReaderContextMenu(const ReaderContextMenu&) = delete;
  ReaderContextMenu& operator=(const ReaderContextMenu&) = delete;

 private:
  static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu,
                                WebKitHitTestResult* hit, gpointer self);

  GObjectPtr<WebKitWebView> view_;
  PlatformServices& services_;
  ReadingMode& readingMode_;
};

}  // namespace qm::gtk
