#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "core/bridge.h"

namespace qm::gtk {

// The system's folder chooser (the desktop portal's where there is one),
// modal to `parent`, titled `title`, starting in `startFolder`. Settles with
// the chosen folder's path, nullopt when the user cancels, or an error when
// it goes without an answer (closed with `parent`) or the folder has no
// local UTF-8 path.
void showFolderDialog(GtkWindow* parent, std::string_view title, const std::string& startFolder,
                      PathReply reply);

}  // namespace qm::gtk
