#include "gtk/window/reader_chrome.h"

#include <string>

#include "core/page_names.h"

namespace qm::gtk {
namespace {

// The page's own background (its --bg-main). The view and the window show it
// before the page has drawn, where they would show a light default for the
// second or two the web process takes to start.
GdkRGBA pageBackground() {
  GdkRGBA colour{};
  gdk_rgba_parse(&colour, std::string(page::kPageBackground).c_str());
  return colour;
}

const std::string kWindowStyle =
    "window.quillmark-reader { background-color: " + std::string(page::kPageBackground) + "; }";

// A style for the display reaches every window on it, so each display gets
// the reader windows' style once and keeps it as long as it lives: a copy per
// window would pile up as windows come and go, and taking it away with one
// window would take it from the others.
void styleReaderWindows(GdkDisplay* display) {
  static constexpr char kStyleKey[] = "quillmark-reader-window-style";
  if (g_object_get_data(G_OBJECT(display), kStyleKey) != nullptr) return;
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, kWindowStyle.c_str(), -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(style),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_set_data_full(G_OBJECT(display), kStyleKey, style, g_object_unref);
}

}  // namespace

ReaderChrome::ReaderChrome(WebKitWebView* view, GtkServices& services)
    : view_(GObjectPtr<WebKitWebView>::ref(view)),
      content_(GObjectPtr<GtkWidget>::adopt(
          GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))))),
      findBar_(view),
      archiveChooser_(view, services),
      print_(view),
      readingMode_(view),
      contextMenu_(view, services, readingMode_),
      wheelZoom_(view) {
  const GdkRGBA background = pageBackground();
  webkit_web_view_set_background_color(view, &background);
  gtk_box_append(GTK_BOX(content_.get()), findBar_.bar());
  gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
  gtk_box_append(GTK_BOX(content_.get()), GTK_WIDGET(view));
}

void ReaderChrome::attachTo(GtkWindow* window) {
  styleReaderWindows(gtk_widget_get_display(GTK_WIDGET(window)));
  gtk_widget_add_css_class(GTK_WIDGET(window), "quillmark-reader");
  keys_.emplace(window, view_.get(), KeyTargets{&findBar_, &archiveChooser_, &print_, &readingMode_});
  focusWrap_.emplace(window, view_.get(), findBar_.bar());
}

}  // namespace qm::gtk
