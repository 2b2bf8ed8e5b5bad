#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "core/bridge.h"

namespace qm::gtk {

// The system's save dialog (the desktop portal's where there is one), modal
// to `parent`, titled by what it saves, proposing options.defaultPath in its
// folder when it is a full path and in `startFolder` otherwise. Settles with the chosen path,
// nullopt when the user cancels, or an error when it goes without an answer
// (closed with `parent`).
void showSaveDialog(GtkWindow* parent, const SaveDialogOptions& options,
                    const std::string& startFolder, PathReply reply);

}  // namespace qm::gtk
