#pragma once

#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "gtk/gobject_ptr.h"
#include "gtk/services/services.h"
#include "gtk/view/script_runner.h"

namespace qm::gtk {

// Presents the page's file input as the reader's archive chooser: titled in
// the app's language, JSON archives first, starting in the folder of the
// archive chosen last in this window (the home folder at first). The chosen
// archive's folder is remembered in `services`, which must outlive the
// chooser, and the archive is added to the desktop's recently used files.
// The services' library opens its archives through it.
class ArchiveChooser {
 public:
  ArchiveChooser(WebKitWebView* view, GtkServices& services);
  ~ArchiveChooser();
  ArchiveChooser(const ArchiveChooser&) = delete;
  ArchiveChooser& operator=(const ArchiveChooser&) = delete;

  // Asks the page for an archive, as a click on its drop zone does; the
  // chooser opens when the page asks.
  void open();

  // Imports `path` (absolute) once the page has next finished loading,
  // exactly as if the user had chosen it in the chooser: the page asks as it
  // does for open(), and the host answers with `path` instead of showing the
  // chooser. The page reads the file itself, so one it cannot read shows the
  // page's read error.
  void chooseOnLoad(std::string path);

  // Answers the page's next request for a file with `path` (absolute), as
  // the user's choice in the chooser would be, and shows no chooser.
  void answerNextWith(std::string path);

 private:
  static gboolean onRunFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request,
                                   gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void clickDropZone(ScriptDone done);

  GObjectPtr<WebKitWebView> view_;
  GtkServices& services_;
  std::optional<std::string> onLoad_;  // to choose once the page has loaded
  std::optional<std::string> answer_;  // what the page's next request is answered with
  // Cancelled when the chooser goes, so no script's answer reaches it after.
  GObjectPtr<GCancellable> scripts_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
};

}  // namespace qm::gtk
