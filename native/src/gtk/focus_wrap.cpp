#include "gtk/focus_wrap.h"

namespace qm::gtk {
namespace {

struct FocusWrap {
  WebKitWebView* view;
  bool backwards = false;  // the direction of the last Tab
};

// The elements Tab stops at in the page, in order (the page sets no
// positive tabindex), skipping hidden and disabled ones.
constexpr const char* kFocusEdgeScript =
    "const stops = [...document.querySelectorAll("
    "'a[href], button, input:not([type=hidden]), select, textarea, summary, [tabindex]')]"
    ".filter(element => element.tabIndex >= 0 && !element.disabled"
    " && element.getClientRects().length > 0);"
    "const edge = backwards ? stops[stops.length - 1] : stops[0];"
    "if (edge) edge.focus();";

gboolean onKey(GtkEventControllerKey* /*controller*/, guint keyval, guint /*keycode*/,
               GdkModifierType state, gpointer data) {
  if (keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab)
    static_cast<FocusWrap*>(data)->backwards =
        keyval == GDK_KEY_ISO_Left_Tab || (state & GDK_SHIFT_MASK) != 0;
  return FALSE;
}

// WebKit hands the focus back to GTK after the page's last element, and GTK
// passes it on to the next widget in the window: none at all, or a text view
// the web view keeps inside for its own use, which the user cannot see.
// Anything but the view and the find bar sends it back into the page.
void onFocusChanged(GtkWindow* window, GParamSpec* /*property*/, gpointer data) {
  const auto* wrap = static_cast<FocusWrap*>(data);
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus == GTK_WIDGET(wrap->view) ||
      (focus != nullptr && gtk_widget_get_ancestor(focus, GTK_TYPE_SEARCH_BAR)))
    return;
  gtk_widget_grab_focus(GTK_WIDGET(wrap->view));
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "backwards", g_variant_new_boolean(wrap->backwards));
  webkit_web_view_call_async_javascript_function(wrap->view, kFocusEdgeScript, -1,
                                                 g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void keepFocusInPage(GtkWindow* window, WebKitWebView* view) {
  auto* wrap = new FocusWrap{view};
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(onKey), wrap);
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
  g_signal_connect_data(
      window, "notify::focus-widget", G_CALLBACK(onFocusChanged), wrap,
      +[](gpointer data, GClosure*) { delete static_cast<FocusWrap*>(data); }, GConnectFlags(0));
}

}  // namespace qm::gtk
