/*
 * Turns key presses on the window into actions on the view, the window and the parts in
 * KeyTargets. The controller hands a press to onKeyPressed, which asks keyAction what the
 * combination means and runs the action unless a dialog is open. The return value settles the
 * rest: TRUE ends the key's travel, FALSE lets it go on to the page or the bar.
 */
#include "gtk/window/window_keys.h"

#include "core/reader_keys.h"
#include "gtk/window/zoom.h"

namespace qm::gtk {
namespace {

// Only a visible window counts, so a dialog that is hidden but still exists does not block the
// keys.
bool dialogOpen(GtkWindow* window) {
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    // The list model hands out a reference of its own, so each pass has to drop it, and only after
    // `open` has been worked out.
    auto* other = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
    const bool open =
        gtk_window_get_transient_for(other) == window && gtk_widget_get_visible(GTK_WIDGET(other));
    g_object_unref(other);
    if (open) return true;
  }
  return false;
}

}  // namespace

gboolean ReaderKeys::onKeyPressed(GtkEventControllerKey* /*controller*/, guint keyval,
                                  guint /*keycode*/, GdkModifierType state, gpointer self) {
  const auto* keys = static_cast<ReaderKeys*>(self);
  // Lower-cased so that Shift or Caps Lock does not change the name: Ctrl+Shift+G still arrives as
  // "g", with Shift told by its flag.
  const char* name = gdk_keyval_name(gdk_keyval_to_lower(keyval));
  if (name == nullptr) return FALSE;
  const KeyAction action = keyAction({.key = name,
                                      .control = (state & GDK_CONTROL_MASK) != 0,
                                      .shift = (state & GDK_SHIFT_MASK) != 0,
                                      .alt = (state & GDK_ALT_MASK) != 0});
  if (action == KeyAction::PassOn) return FALSE;
  // Comes after the PassOn test, so ordinary typing still gets through; the reader's own keys are
  // swallowed.
  if (dialogOpen(keys->window_)) return TRUE;
  switch (action) {
    case KeyAction::OpenArchive:
      keys->targets_.archiveChooser->open();
      break;
    case KeyAction::CloseWindow:
      gtk_window_close(keys->window_);
      break;
    case KeyAction::ZoomIn:
    case KeyAction::ZoomOut:
    case KeyAction::ZoomReset:
      zoomView(keys->view_.get(), action);
      break;
    case KeyAction::Find:
      keys->targets_.findBar->open();
      break;
    case KeyAction::FindNext:
      // With the bar closed there is no search to continue, and the key goes on to the page.
      if (!keys->targets_.findBar->isOpen()) return FALSE;
      keys->targets_.findBar->next();
      break;
    case KeyAction::FindPrevious:
      if (!keys->targets_.findBar->isOpen()) return FALSE;
      keys->targets_.findBar->previous();
      break;
    case KeyAction::Print:
      keys->targets_.print->openDialog(keys->window_);
      break;
    case KeyAction::ToggleReadingMode:
      keys->targets_.readingMode->toggle();
      break;
    case KeyAction::Ignore:
    case KeyAction::PassOn:
      break;
  }
  return TRUE;
}

ReaderKeys::ReaderKeys(GtkWindow* window, WebKitWebView* view, KeyTargets targets)
    : window_(window),
      view_(GObjectPtr<WebKitWebView>::ref(view)),
      targets_(targets),
      controller_(GTK_WIDGET(window), gtk_event_controller_key_new()) {
  // Capture phase: the window sees the key before the page or the bar does.
  gtk_event_controller_set_propagation_phase(controller_.get(), GTK_PHASE_CAPTURE);
  // The handler keeps this object's address, so the object must not move while connected.
  controller_.connect("key-pressed", G_CALLBACK(onKeyPressed), this);
}

}  // namespace qm::gtk
