#pragma once

#include <webkit/webkit.h>

#include <optional>

#include "gtk/gobject_ptr.h"
#include "gtk/services/services.h"
#include "gtk/window/archive_chooser.h"
#include "gtk/window/context_menu.h"
#include "gtk/window/conversation_print.h"
#include "gtk/window/find_bar.h"
#include "gtk/window/focus_wrap.h"
#include "gtk/window/reading_mode.h"
#include "gtk/window/window_keys.h"
#include "gtk/window/zoom.h"

namespace qm::gtk {

// What the host adds around the page so that the window is a reader, not a
// browser tab: the find bar, the reader's keys and context menu, zoom, the
// archive chooser in the app's language, printing, the reading mode, and the page's dark
// background from the first frame on. The page knows nothing of any of it.
// Each part is a member that lets go of the view and the window when the
// chrome goes, whichever of them goes first. `services` must outlive it.
class ReaderChrome {
 public:
  ReaderChrome(WebKitWebView* view, GtkServices& services);
  ReaderChrome(const ReaderChrome&) = delete;
  ReaderChrome& operator=(const ReaderChrome&) = delete;

  // The view with the find bar above it: the window's content.
  GtkWidget* content() const { return content_.get(); }
  FindBar& findBar() { return findBar_; }
  ArchiveChooser& archiveChooser() { return archiveChooser_; }
  ConversationPrint& print() { return print_; }

  // Binds the keys, Tab's round and the background to the window holding
  // content(); once only.
  void attachTo(GtkWindow* window);

 private:
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<GtkWidget> content_;
  FindBar findBar_;
  ArchiveChooser archiveChooser_;
  ConversationPrint print_;
  ReadingMode readingMode_;
  ReaderContextMenu contextMenu_;
  WheelZoom wheelZoom_;
  std::optional<ReaderKeys> keys_;
  std::optional<FocusWrap> focusWrap_;
};

}  // namespace qm::gtk
