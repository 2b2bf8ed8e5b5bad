#pragma once

#include <glib.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "core/bridge.h"
#include "core/dialog_texts.h"

namespace qm::gtk {

// The page services on GTK: the system's save dialog and message box (modal
// to the window), atomic text-file writing off the UI thread, and links
// handed to the default handler. Tests derive from it to stand in for the
// dialogs, which only a person can answer, and to record opened links.
class GtkServices : public PlatformServices {
 public:
  // The window dialogs are modal to; none until it exists.
  void setParent(GtkWindow* parent) { parent_ = parent; }
  GtkWindow* parent() const { return parent_; }
  // Where the archive chooser and the save dialog start in this run.
  DialogFolders& folders() { return *folders_; }

  void saveDialog(const SaveDialogOptions& options, PathReply reply) override;
  void messageBox(const std::string& text, const std::string& title, Reply reply) override;
  void writeTextFile(const std::string& path, std::string text, Reply reply) override;
  void openLink(const std::string& address, Reply reply) override;

 private:
  GtkWindow* parent_ = nullptr;  // not owned; outlives every dialog it parents
  // Shared with open save dialogs, which may answer after the services are gone.
  std::shared_ptr<DialogFolders> folders_ = std::make_shared<DialogFolders>(g_get_home_dir());
};

}  // namespace qm::gtk
