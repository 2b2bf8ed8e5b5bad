#pragma once

#include <webkit/webkit.h>

#include "core/reader_keys.h"
#include "gtk/window/event_controller.h"

namespace qm::gtk {

// Applies a zoom key (ZoomIn, ZoomOut, ZoomReset) to the view; the level is
// not remembered across starts.
void zoomView(WebKitWebView* view, KeyAction action);

// Ctrl+mouse wheel zooms the view by the same steps.
class WheelZoom {
 public:
  explicit WheelZoom(WebKitWebView* view);

 private:
  PartController scroll_;
};

}  // namespace qm::gtk
