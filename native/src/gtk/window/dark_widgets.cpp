#include "gtk/window/dark_widgets.h"

#include <gtk/gtk.h>

#include "core/widget_theme.h"
#include "gtk/gobject_ptr.h"

namespace qm::gtk {
namespace {

// Only the dark preference is set: the theme's name stays the desktop's, so
// GTK keeps following it (a property the application sets is never again
// taken from the desktop).
void followTheme(GtkSettings* settings) {
  char* rawName = nullptr;
  g_object_get(settings, "gtk-theme-name", &rawName, nullptr);
  const CharPtr name(rawName);
  const gboolean dark = prefersDarkVariant(name ? name.get() : "") ? TRUE : FALSE;
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  if (current != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace

void useDarkWidgets() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  followTheme(settings);
  g_signal_connect(
      settings, "notify::gtk-theme-name",
      G_CALLBACK(+[](GtkSettings* changed, GParamSpec*, gpointer) { followTheme(changed); }),
      nullptr);
}

}  // namespace qm::gtk
