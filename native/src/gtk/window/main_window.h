#pragma once

#include <gtk/gtk.h>

#include "core/settings.h"

namespace qm::gtk {

// The application's one window, set up from the built-in window settings,
// with `content` filling its whole surface. Not shown yet.
GtkWindow* createMainWindow(GtkApplication* application, const AppSettings& settings,
                            GtkWidget* content);

}  // namespace qm::gtk
