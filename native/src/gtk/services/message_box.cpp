#include "gtk/services/message_box.h"

#include <utility>

namespace qm::gtk {
namespace {

// The box's reply lives as long as the box: it is freed by the destroy
// notify of the "response" handler, which GObject runs when the box is
// disposed, answered or not (a box destroyed with its parent never answers).
struct PendingBox {
  Reply reply;
  bool settled = false;

  void settle(Result<nlohmann::json> result) {
    if (std::exchange(settled, true)) return;
    reply(std::move(result));
  }
};

void onResponse(GtkDialog* dialog, int /*response*/, gpointer data) {
  static_cast<PendingBox*>(data)->settle(nlohmann::json(nullptr));
  gtk_window_destroy(GTK_WINDOW(dialog));
}

void onBoxGone(gpointer data, GClosure* /*closure*/) {
  auto* box = static_cast<PendingBox*>(data);
  box->settle(Error{"the message box was closed without an answer (its window went away)"});
  delete box;
}

}  // namespace

void showMessageBox(GtkWindow* parent, const std::string& text, const std::string& title,
                    Reply reply) {
  // GTK's message dialogs show no title bar text, so the title also heads the
  // box, with the message below it.
  const bool titled = !title.empty();
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", titled ? title.c_str() : text.c_str());
  if (titled) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  }
  // Every way of closing it (OK, the close box, Esc) ends in "response".
  g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse),
                        new PendingBox{std::move(reply)}, onBoxGone, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace qm::gtk
