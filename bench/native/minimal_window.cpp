// The floor for the application's start-up and memory: a bare GTK 4 window
// whose only child is a default WebKitGTK web view loading an empty page, of
// the application's size, with the same driver line as the benchmark host.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <memory>

#include "bench_channel.h"
#include "gtk/gobject_ptr.h"

int main() {
  if (!gtk_init_check()) {
    std::fprintf(stderr, "quillmark-bench-minimal: no display\n");
    return 1;
  }
  auto loop = std::unique_ptr<GMainLoop, qm::gtk::ReleaseWith<g_main_loop_unref>>(
      g_main_loop_new(nullptr, FALSE));
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1300, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  {
    qm::bench::BenchChannel channel(WEBKIT_WEB_VIEW(view), nullptr,
                                    [&loop] { g_main_loop_quit(loop.get()); });
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "", nullptr);
    gtk_window_present(GTK_WINDOW(window));
    g_main_loop_run(loop.get());
  }
  gtk_window_destroy(GTK_WINDOW(window));
  return 0;
}
