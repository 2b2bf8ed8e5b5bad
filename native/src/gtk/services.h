#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/bridge.h"

namespace qm::gtk {

// The page services on GTK: the system's save dialog and message box (modal
// to the window), atomic text-file writing off the UI thread, and links
// handed to the default handler. Tests derive from it to stand in for the
// dialogs, which only a person can answer, and to record opened links.
class GtkServices : public PlatformServices {
 public:
  // The window dialogs are modal to; none until it exists.
  void setParent(GtkWindow* parent) { parent_ = parent; }

  void saveDialog(const SaveDialogOptions& options, PathReply reply) override;
  void messageBox(const std::string& text, const std::string& title, Reply reply) override;
  void writeTextFile(const std::string& path, std::string text, Reply reply) override;
  void openLink(const std::string& address, Reply reply) override;

 private:
  GtkWindow* parent_ = nullptr;  // not owned; outlives every dialog it parents
};

}  // namespace qm::gtk
