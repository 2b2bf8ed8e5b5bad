#pragma once

#include <webkit/webkit.h>

#include <string>

#include "gtk/services/services.h"
#include "gtk/window/archive_chooser.h"
#include "gtk/window/conversation_print.h"
#include "gtk/window/find_bar.h"

namespace qm::gtk {

// What the host adds around the page so that the window is a reader, not a
// browser tab: the find bar, the reader's keys and context menu, zoom, the
// archive chooser in the app's language, printing, and the page's dark
// background from the first frame on. The page knows nothing of any of it. The view and
// `services` must outlive it.
class ReaderChrome {
 public:
  ReaderChrome(WebKitWebView* view, GtkServices& services);

  // The view with the find bar above it: the window's content.
  GtkWidget* content() const { return findBar_.widget(); }
  FindBar& findBar() { return findBar_; }
  ArchiveChooser& archiveChooser() { return archiveChooser_; }
  ConversationPrint& print() { return print_; }

  // Binds the keys and the background to the window holding content().
  void attachTo(GtkWindow* window);

 private:
  WebKitWebView* view_;
  FindBar findBar_;
  ArchiveChooser archiveChooser_;
  ConversationPrint print_;
};

}  // namespace qm::gtk
