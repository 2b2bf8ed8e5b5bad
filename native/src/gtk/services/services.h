#pragma once

#include <glib.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/bridge.h"
#include "core/dialog_texts.h"

namespace qm::gtk {

class ArchiveChooser;
class LibraryHost;

// The page services on GTK: the system's save dialog, folder chooser and
// message box (modal to the window), atomic text-file writing off the UI
// thread, links handed to the default handler, and the run's library. Tests
// derive from it to stand in for the dialogs, which only a person can
// answer, and to record opened links.
class GtkServices : public PlatformServices {
 public:
  GtkServices() = default;
  ~GtkServices() override { *self_ = nullptr; }
  GtkServices(const GtkServices&) = delete;
  GtkServices& operator=(const GtkServices&) = delete;

  // The window dialogs are modal to; none until it exists.
  void setParent(GtkWindow* parent) { parent_ = parent; }
  GtkWindow* parent() const { return parent_; }
  // Where the archive chooser and the save dialog start in this run.
  DialogFolders& folders() { return *folders_; }
  // The run's library, which must outlive these services; without one the
  // library's calls are refused.
  void setLibrary(LibraryHost* library) { library_ = library; }
  // The window's archive chooser, which libraryOpen hands archives to; set
  // by the chooser for its lifetime.
  void setArchiveChooser(ArchiveChooser* chooser) { chooser_ = chooser; }

  void saveDialog(const SaveDialogOptions& options, PathReply reply) override;
  void messageBox(const std::string& text, const std::string& title, Reply reply) override;
  void writeTextFile(const std::string& path, std::string text, Reply reply) override;
  void openLink(const std::string& address, Reply reply) override;

  void libraryState(Reply reply) override;
  void libraryAddFolder(Reply reply) override;
  void libraryExcludeFolder(const std::string& folder, Reply reply) override;
  void libraryRemoveFolder(const std::string& path, Reply reply) override;
  void libraryFiles(Reply reply) override;
  void librarySearch(const LibraryQuery& query, Reply reply) override;
  void libraryOpen(const std::string& path, Reply reply) override;

  // The system's folder chooser, modal to the window, titled `title`,
  // starting in `startFolder`.
  virtual void folderDialog(std::string_view title, const std::string& startFolder,
                            PathReply reply);

 private:
  // Asks for a folder, then hands it to `use` while the library is there.
  void withChosenFolder(std::string_view title, const std::string& startFolder, Reply reply,
                        Result<nlohmann::json> (LibraryHost::*use)(const std::string&));

  GtkWindow* parent_ = nullptr;  // not owned; outlives every dialog it parents
  LibraryHost* library_ = nullptr;
  ArchiveChooser* chooser_ = nullptr;
  // Shared with open save dialogs, which may answer after the services are gone.
  std::shared_ptr<DialogFolders> folders_ = std::make_shared<DialogFolders>(g_get_home_dir());
  // What answers arriving later find: null once these services are gone.
  std::shared_ptr<GtkServices*> self_ = std::make_shared<GtkServices*>(this);
};

}  // namespace qm::gtk
