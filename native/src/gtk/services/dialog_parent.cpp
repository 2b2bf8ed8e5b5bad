#include "gtk/services/dialog_parent.h"

namespace qm::gtk {
namespace {

void onParentGone(GtkWidget* /*parent*/, gpointer data) {
  auto* dialog = GTK_NATIVE_DIALOG(data);
  // Hidden first: a modal dialog destroyed while shown keeps GTK's grab on
  // the window group, and no other window would get input again.
  gtk_native_dialog_hide(dialog);
  gtk_native_dialog_destroy(dialog);
}

}  // namespace

void closeWithParent(GtkNativeDialog* dialog, GtkWindow* parent) {
  if (parent == nullptr) return;
  // Connected through the dialog object, so GObject disconnects it when the
  // dialog is finalized first.
  g_signal_connect_object(parent, "destroy", G_CALLBACK(onParentGone), dialog, GConnectFlags(0));
}

}  // namespace qm::gtk
