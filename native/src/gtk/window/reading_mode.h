#pragma once

#include <webkit/webkit.h>

#include "gtk/gobject_ptr.h"

namespace qm::gtk {

// The preview's reading mode, switched from the host's key and context menu:
// the messages typeset from their Markdown, or as written. The page keeps
// the choice, remembers it and has its own control for it; the host only
// asks it to switch.
class ReadingMode {
 public:
  explicit ReadingMode(WebKitWebView* view);
  ~ReadingMode();
  ReadingMode(const ReadingMode&) = delete;
  ReadingMode& operator=(const ReadingMode&) = delete;

  void toggle();

 private:
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<GCancellable> scripts_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
};

}  // namespace qm::gtk
