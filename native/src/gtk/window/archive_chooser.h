#pragma once

#include <webkit/webkit.h>

#include <string>

#include "gtk/services/services.h"

namespace qm::gtk {

// Presents the page's file input as the reader's archive chooser: titled in
// the app's language, JSON archives first, starting in the folder of the
// archive chosen last in this window (the home folder at first). The chosen
// archive's folder is remembered in `services`, which must outlive the view,
// and the archive is added to the desktop's recently used files.
class ArchiveChooser {
 public:
  ArchiveChooser(WebKitWebView* view, GtkServices& services);

  // Asks the page for an archive, as a click on its drop zone does; the
  // chooser opens when the page asks.
  void open();

  // Imports `path` (absolute) once the page has next finished loading,
  // exactly as if the user had chosen it in the chooser: the page asks as it
  // does for open(), and the host answers with `path` instead of showing the
  // chooser. The page reads the file itself, so one it cannot read shows the
  // page's read error.
  void chooseOnLoad(std::string path);

  struct State;

 private:
  State* state_;  // lives as long as the view
};

}  // namespace qm::gtk
