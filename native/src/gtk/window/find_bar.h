#pragma once

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"
#include "gtk/gobject_ptr.h"
#include "gtk/view/script_runner.h"
#include "gtk/window/event_controller.h"

namespace qm::gtk {

// Find in the conversation: a search bar above the view, hidden until asked
// for, that searches the whole conversation as the user types
// (case-insensitive) and shows "第 i / n 处" or "无匹配". Esc closes it,
// clears the marks and gives the focus back to the page. The search and the
// stepping round its matches are the page's own: its preview holds only the
// rows near the view, so neither the engine's find nor a script of the
// host's could see the others, and its own find bar in a plain browser
// steps the same way. The bar only says what the page answers.
class FindBar {
 public:
  explicit FindBar(WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Shown above the view while open.
  GtkWidget* bar() const { return bar_.get(); }
  GtkWidget* entry() const { return entry_.get(); }
  GtkWidget* status() const { return status_.get(); }

  void open();
  bool isOpen() const;
  void next();
  void previous();

 private:
  static void onTextChanged(GtkSearchEntry* entry, gpointer self);
  static void onClosedOrOpened(GObject* bar, GParamSpec* property, gpointer self);
  static gboolean onEntryKey(GtkEventControllerKey* controller, guint keyval, guint keycode,
                             GdkModifierType state, gpointer self);
  void onFound(const Result<nlohmann::json>& found);
  void runInPage(std::string_view body, nlohmann::json arguments = nlohmann::json::object(),
                 ScriptDone done = {});

  void step(int direction);
  void searchWhenIdle();
  void searchNow();
  void showAnswer(const Result<nlohmann::json>& answer);
  void showStatus(unsigned index, unsigned count);
  void close();

  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<GtkWidget> bar_;
  GObjectPtr<GtkWidget> entry_;
  GObjectPtr<GtkWidget> status_;
  PartController entryKeys_;
  // Cancelled when the bar goes, so no script's answer reaches it after.
  GObjectPtr<GCancellable> scripts_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());

  std::string wanted_;      // the entry's text
  std::string searched_;    // the text of the search in flight or shown
  bool searching_ = false;  // a search is in flight
};

}  // namespace qm::gtk
