#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>

#include "gtk/gobject_ptr.h"

namespace qm::gtk {

// Prints the conversation the page shows: every message in order, thinking
// boxes open or closed as the user left them, dark text on white with no
// fills, the archive's name at the top and none of the page's controls. The
// page prints itself, in any engine: its own print sheet lays it out for
// paper, and for the print it puts in every row it otherwise keeps out of the
// document. The host adds the dialog and names the PDF after the archive.
class ConversationPrint {
 public:
  explicit ConversationPrint(WebKitWebView* view);
  ~ConversationPrint();
  ConversationPrint(const ConversationPrint&) = delete;
  ConversationPrint& operator=(const ConversationPrint&) = delete;

  // How a print without the dialog ended: nothing when printed, else why not.
  using Done = std::function<void(std::optional<std::string> error)>;

  // Opens GTK's print dialog modal to `parent` and prints as the user says
  // there; cancelling prints nothing. The dialog starts from this window's
  // last print, and offers to print to a file named after the archive. With
  // no conversation shown there is nothing to print, and no dialog opens. A
  // failed print is told in a message box.
  void openDialog(GtkWindow* parent);

  // The same print with `settings` as they are, and no dialog.
  void printWith(GtkPrintSettings* settings, Done done);

  // What the next dialog starts from, as if the last print had been given it.
  void startFrom(GtkPrintSettings* settings);

 private:
  void askArchiveName(std::function<void(const std::string& name)> print,
                      std::function<void(std::string why)> nothing);
  void runDialog(GtkWindow* window, const std::string& name);

  GObjectPtr<WebKitWebView> view_;
  // What the last print in this window was given, for the next dialog.
  GObjectPtr<GtkPrintSettings> settings_;
  GObjectPtr<GtkPageSetup> pageSetup_;
  // From the key to the dialog's close: a second press in the meantime
  // would stack a second dialog on the first.
  bool dialogComing_ = false;
  // Cancelled when the printer goes: no script's answer, nor the end of a
  // dialog's own main loop, reaches it after.
  GObjectPtr<GCancellable> gone_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
};

}  // namespace qm::gtk
