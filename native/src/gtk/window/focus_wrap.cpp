#include "gtk/window/focus_wrap.h"

#include <string>

#include "gtk/view/page_script.h"
#include "gtk/view/script_runner.h"

namespace qm::gtk {
namespace {

// The wrap's script lives in a world of its own, so the page sees none of it.
constexpr const char* kWorld = "quillmark-focus";
constexpr const char* kWrapped = "focusWrapped";

GtkDirectionType tabDirection(bool backwards) {
  return backwards ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD;
}

void focusPageEdge(WebKitWebView* view, bool backwards) {
  runScript(view, {backwards ? "focusPageEdge(true)" : "focusPageEdge(false)", {}, kWorld},
            nullptr);
}

bool isTab(guint keyval) {
  return keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
}

// WebKit keeps a text view of its own inside the web view, of no size, to
// turn keys into editing commands. Were the page ever to hand the focus to
// GTK's focus chain, the chain would give it to that text view, which takes
// every key, Tab included: the focus would never come back.
void keepFocusOffWebKitsTextView(WebKitWebView* view) {
  for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(view)); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_TEXT_VIEW(child)) gtk_widget_set_can_focus(child, FALSE);
  }
}

void installWrapScript(WebKitUserContentManager* manager) {
  installWorldScript(manager, "focus_wrap.js", kWorld);
  webkit_user_content_manager_register_script_message_handler(manager, kWrapped, kWorld);
}

}  // namespace

FocusWrap::FocusWrap(GtkWindow* window, WebKitWebView* view, GtkWidget* bar)
    : view_(GObjectPtr<WebKitWebView>::ref(view)),
      bar_(GObjectPtr<GtkWidget>::ref(bar)),
      manager_(GObjectPtr<WebKitUserContentManager>::ref(
          webkit_web_view_get_user_content_manager(view))),
      keys_(GTK_WIDGET(window), gtk_event_controller_key_new()) {
  keepFocusOffWebKitsTextView(view);
  installWrapScript(manager_.get());
  g_signal_connect(manager_.get(), (std::string("script-message-received::") + kWrapped).c_str(),
                   G_CALLBACK(onWrapped), this);
  gtk_event_controller_set_propagation_phase(keys_.get(), GTK_PHASE_CAPTURE);
  keys_.connect("key-pressed", G_CALLBACK(onKey), this);
}

FocusWrap::~FocusWrap() {
  g_signal_handlers_disconnect_by_data(manager_.get(), this);
  webkit_user_content_manager_unregister_script_message_handler(manager_.get(), kWrapped, kWorld);
}

// The page has wrapped round; with the bar open the bar comes first: its
// entry after the page's last element, its close button before the first.
void FocusWrap::onWrapped(WebKitUserContentManager* /*manager*/, JSCValue* backwards,
                          gpointer self) {
  const auto* wrap = static_cast<FocusWrap*>(self);
  if (!gtk_widget_get_mapped(wrap->bar_.get())) return;
  gtk_widget_child_focus(wrap->bar_.get(), tabDirection(jsc_value_to_boolean(backwards) != FALSE));
}

// Tab in the bar is GTK's to move; where that is into the view, the page's
// first (or, backwards, last) element takes the focus. WebKit itself would
// focus no element there, and only the next Tab would reach the first.
gboolean FocusWrap::onKey(GtkEventControllerKey* controller, guint keyval, guint /*keycode*/,
                          GdkModifierType state, gpointer self) {
  const auto* wrap = static_cast<FocusWrap*>(self);
  if (!isTab(keyval) || (state & (GDK_CONTROL_MASK | GDK_ALT_MASK)) != 0) return FALSE;
  auto* window = GTK_WINDOW(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)));
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus == nullptr || !gtk_widget_is_ancestor(focus, wrap->bar_.get())) return FALSE;
  const bool backwards = keyval == GDK_KEY_ISO_Left_Tab || (state & GDK_SHIFT_MASK) != 0;
  gtk_widget_child_focus(GTK_WIDGET(window), tabDirection(backwards));
  if (gtk_window_get_focus(window) == GTK_WIDGET(wrap->view_.get()))
    focusPageEdge(wrap->view_.get(), backwards);
  return TRUE;
}

}  // namespace qm::gtk
