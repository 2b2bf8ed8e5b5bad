#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <string>

#include "gtk/gobject_ptr.h"

namespace qm::gtk {

// The find runs in a script world of the host's own (find_in_page.js), so
// the page sees none of it.
inline constexpr const char* kFindWorld = "quillmark-find";

// Find in the conversation: a search bar above the view, hidden until asked
// for, that searches the page as the user types (case-insensitive, wrapping)
// and shows "第 i / n 处" or "无匹配". Esc closes it, clears the highlight and
// gives the focus back to the page. The view must outlive the bar.
class FindBar {
 public:
  explicit FindBar(WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // The bar above the view; put this in the window in the view's place.
  GtkWidget* widget() const { return box_.get(); }
  // The bar alone, shown above the view while open.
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
  static void onFound(GObject* view, GAsyncResult* result, gpointer owner);
  static void onShown(GObject* view, GAsyncResult* result, gpointer owner);

  void searchWhenIdle();
  void searchNow();
  void settle();
  void showMatch();
  void showStatus();
  void close();

  WebKitWebView* view_;  // not owned
  GObjectPtr<GtkWidget> box_;
  GObjectPtr<GtkWidget> bar_;
  GObjectPtr<GtkWidget> entry_;
  GObjectPtr<GtkWidget> status_;
  // Lets a script's answer that comes after the bar is gone find it gone.
  std::shared_ptr<FindBar*> self_ = std::make_shared<FindBar*>(this);

  std::string wanted_;      // the entry's text
  std::string searched_;    // the text of the search in flight or shown
  bool searching_ = false;  // a search is in flight
  unsigned index_ = 0;      // 1-based index of the shown match, 0 when none
  unsigned count_ = 0;
};

}  // namespace qm::gtk
