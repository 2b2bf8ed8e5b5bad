#pragma once

#include <gtk/gtk.h>

namespace qm::gtk {

// GTK closes a dialog window with its parent but not a native dialog: one left
// behind would answer for a window that is gone. This destroys `dialog` when
// `parent` goes (nothing when `parent` is null); the watch ends with the dialog.
void closeWithParent(GtkNativeDialog* dialog, GtkWindow* parent);

}  // namespace qm::gtk
