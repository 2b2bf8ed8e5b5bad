/*
 * Starts the default handler for an address without blocking: openWithDefaultHandler packs the
 * address and reply into a heap record that GIO carries as user data, and onLaunched turns the
 * finished launch into null or an error.
 */
#include "gtk/services/link_opener.h"

#include <memory>
#include <utility>

#include "gtk/gobject_ptr.h"

namespace qm::gtk {
namespace {

struct Launch {
  std::string address;
  Reply reply;
};

void onLaunched(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  // Taking ownership here frees the record on both return paths, after its reply has run.
  std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) {
    launch->reply(nlohmann::json(nullptr));
    return;
  }
  ErrorPtr owned(error);
  launch->reply(Error{"cannot open " + launch->address + ": " + owned->message});
}

}  // namespace

void openWithDefaultHandler(GtkWindow* parent, const std::string& address, Reply reply) {
  // A launch context from the window's display lets the desktop hand focus
  // to the browser it starts.
  GObjectPtr<GAppLaunchContext> context;
  if (parent != nullptr) {
    context = GObjectPtr<GAppLaunchContext>::adopt(G_APP_LAUNCH_CONTEXT(
        gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(parent)))));
  }
  g_app_info_launch_default_for_uri_async(address.c_str(), context.get(), nullptr, onLaunched,
                                          new Launch{address, std::move(reply)});
}

}  // namespace qm::gtk
