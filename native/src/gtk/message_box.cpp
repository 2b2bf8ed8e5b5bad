#include "gtk/message_box.h"

#include <memory>
#include <utility>

namespace qm::gtk {
namespace {

void onResponse(GtkDialog* dialog, int /*response*/, gpointer data) {
  std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
  g_signal_handlers_disconnect_by_data(dialog, data);
  gtk_window_destroy(GTK_WINDOW(dialog));
  (*reply)(nlohmann::json(nullptr));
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
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), new Reply(std::move(reply)));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace qm::gtk
