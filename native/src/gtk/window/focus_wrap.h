#pragma once

#include <webkit/webkit.h>

#include "gtk/gobject_ptr.h"
#include "gtk/window/event_controller.h"

namespace qm::gtk {

// Tab and Shift+Tab go round the page's focusable elements: after the last
// one Tab comes back to the first, Shift+Tab from the first reaches the last;
// with `bar` shown (the find bar), its entry and button are in the round too.
class FocusWrap {
 public:
  FocusWrap(GtkWindow* window, WebKitWebView* view, GtkWidget* bar);
  ~FocusWrap();
  FocusWrap(const FocusWrap&) = delete;
  FocusWrap& operator=(const FocusWrap&) = delete;

 private:
  static void onWrapped(WebKitUserContentManager* manager, JSCValue* backwards, gpointer self);
  static gboolean onKey(GtkEventControllerKey* controller, guint keyval, guint keycode,
                        GdkModifierType state, gpointer self);

  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<GtkWidget> bar_;
  GObjectPtr<WebKitUserContentManager> manager_;
  PartController keys_;
};

}  // namespace qm::gtk
