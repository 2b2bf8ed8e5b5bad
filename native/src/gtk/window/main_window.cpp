#include "gtk/window/main_window.h"

#include <string>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

#include "core/window_placement.h"
#include "gtk/view/resources.h"

namespace qm::gtk {
namespace {

// GTK 4 takes window icons by name from the icon theme; our icon sits in the
// embedded resources laid out as a theme folder.
void installIcon(GtkWidget* window, const AppSettings& settings) {
  registerResources();
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(window));
  const std::string iconFolder = std::string(kResourcePrefix) + "/icons";
  gtk_icon_theme_add_resource_path(theme, iconFolder.c_str());
  gtk_window_set_icon_name(GTK_WINDOW(window), std::string(settings.identifier).c_str());
}

#ifdef GDK_WINDOWING_X11
// GTK 4 has no call to place a window. On X11 a client may still ask for a
// position, so we move the X window to the middle of its monitor before it
// is first mapped (to its top-left corner where it does not fit, so that a
// high scale factor on a small screen leaves it reachable): a bare X server
// (Xvfb) puts it exactly there, and window managers take it as the requested
// position. On Wayland the compositor
// places windows and no client can.
void centreOnX11(GtkWidget* window, gpointer /*unused*/) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!GDK_IS_X11_DISPLAY(display) || surface == nullptr) return;

  GListModel* monitors = gdk_display_get_monitors(display);
  if (g_list_model_get_n_items(monitors) == 0) return;
  auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  g_object_unref(monitor);

  int width = 0;
  int height = 0;
  gtk_window_get_default_size(GTK_WINDOW(window), &width, &height);
  const int scale = gdk_surface_get_scale_factor(surface);
  const int x = placedEdge(area.x, area.width, width);
  const int y = placedEdge(area.y, area.height, height);
  XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x * scale,
              y * scale);
}
#endif

}  // namespace

GtkWindow* createMainWindow(GtkApplication* application, const AppSettings& settings,
                            GtkWidget* content) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_application(GTK_WINDOW(window), application);
  const WindowSettings& config = settings.window;
  gtk_window_set_title(GTK_WINDOW(window), std::string(config.title).c_str());
  // The default size is the client area, frame excluded.
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorated);
  gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  installIcon(window, settings);
#ifdef GDK_WINDOWING_X11
  if (config.centered) g_signal_connect(window, "realize", G_CALLBACK(centreOnX11), nullptr);
#endif
  gtk_window_set_child(GTK_WINDOW(window), content);
  return GTK_WINDOW(window);
}

}  // namespace qm::gtk
