#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/bridge.h"

namespace qm::gtk {

// An information box with one OK button, modal to `parent`. Settles with
// null once closed, whether by the button, the close box or Esc, and with an
// error when it goes without an answer (destroyed with `parent`).
void showMessageBox(GtkWindow* parent, const std::string& text, const std::string& title,
                    Reply reply);

}  // namespace qm::gtk
