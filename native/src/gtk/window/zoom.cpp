/*
 * Changes the view's zoom level, for a zoom key through zoomView and for Ctrl+wheel through
 * onScroll, which turns the wheel's direction into the same key actions. The current level is read
 * from the view each time, so keys and wheel carry on from one another.
 */
#include "gtk/window/zoom.h"

#include "core/zoom_steps.h"

namespace qm::gtk {
namespace {

gboolean onScroll(GtkEventControllerScroll* controller, double /*dx*/, double dy,
                  gpointer /*unused*/) {
  auto* view = WEBKIT_WEB_VIEW(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)));
  const GdkModifierType state =
      gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
  // Without Ctrl, or with no vertical movement, the event is left to the page.
  if ((state & GDK_CONTROL_MASK) == 0 || dy == 0) return FALSE;
  // A negative dy is a turn upwards: -1 zooms in, 1 zooms out.
  zoomView(view, dy < 0 ? KeyAction::ZoomIn : KeyAction::ZoomOut);
  return TRUE;
}

}  // namespace

void zoomView(WebKitWebView* view, KeyAction action) {
  const double level = webkit_web_view_get_zoom_level(view);
  switch (action) {
    case KeyAction::ZoomIn:
      webkit_web_view_set_zoom_level(view, zoomedIn(level));
      break;
    case KeyAction::ZoomOut:
      webkit_web_view_set_zoom_level(view, zoomedOut(level));
      break;
    case KeyAction::ZoomReset:
      webkit_web_view_set_zoom_level(view, kZoomReset);
      break;
    // Actions that are not about zoom leave the level alone.
    default:
      break;
  }
}

// DISCRETE makes GTK report whole wheel steps, so a smooth scroll does not zoom on every small
// movement.
WheelZoom::WheelZoom(WebKitWebView* view)
    : scroll_(GTK_WIDGET(view),
              gtk_event_controller_scroll_new(static_cast<GtkEventControllerScrollFlags>(
                  GTK_EVENT_CONTROLLER_SCROLL_VERTICAL | GTK_EVENT_CONTROLLER_SCROLL_DISCRETE))) {
  // Capture phase, so the page does not scroll on the same turn of the wheel.
  gtk_event_controller_set_propagation_phase(scroll_.get(), GTK_PHASE_CAPTURE);
  scroll_.connect("scroll", G_CALLBACK(onScroll), nullptr);
}

}  // namespace qm::gtk
