#include "gtk/find_bar.h"

#include <climits>

namespace qm::gtk {
namespace {

constexpr auto kFindOptions = static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE) |
                              static_cast<guint32>(WEBKIT_FIND_OPTIONS_WRAP_AROUND);
// Highlighting every match of a common word in a conversation of 20,000
// rows costs WebKit seconds; the count, which is all the bar shows, is asked
// for on its own after the first match is on screen.
constexpr guint kHighlightedMatches = 100;
constexpr guint kCountedMatches = G_MAXUINT - 1;

// Rows not yet added by the page's slice-by-slice fill cannot be found, so
// the fill is completed first. The selection is dropped so that WebKit starts
// from the top of the conversation, where match 1 is.
constexpr const char* kPrepareScript =
    "if (typeof completePreview === 'function') completePreview();"
    "window.getSelection().removeAllRanges();";

// While the bar has the focus the page does not, and WebKit draws the
// current match (the selection) in its colour for an unfocused selection,
// which cannot be told from the dark page. A selection colour of the host's
// own is drawn the same with or without the focus: the page's accent.
constexpr const char* kSelectionStyle =
    "::selection { background-color: var(--accent-color, #3b82f6); color: #ffffff; }";

void showSelectionUnfocused(WebKitWebView* view) {
  UserStyleSheetPtr sheet(
      webkit_user_style_sheet_new(kSelectionStyle, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
  webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view),
                                              sheet.get());
}

GObjectPtr<GtkWidget> owned(GtkWidget* widget) {
  return GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(widget)));
}

}  // namespace

FindBar::FindBar(WebKitWebView* view)
    : view_(view),
      finder_(webkit_web_view_get_find_controller(view)),
      box_(owned(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))),
      bar_(owned(gtk_search_bar_new())),
      entry_(owned(gtk_search_entry_new())),
      status_(owned(gtk_label_new(""))) {
  showSelectionUnfocused(view);
  g_object_set(entry_.get(), "placeholder-text", "在对话中查找", nullptr);
  gtk_widget_set_size_request(entry_.get(), 320, -1);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_append(GTK_BOX(row), entry_.get());
  gtk_box_append(GTK_BOX(row), status_.get());
  gtk_search_bar_set_child(GTK_SEARCH_BAR(bar_.get()), row);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_.get()), GTK_EDITABLE(entry_.get()));
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_.get()), TRUE);
  gtk_box_append(GTK_BOX(box_.get()), bar_.get());
  gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
  gtk_box_append(GTK_BOX(box_.get()), GTK_WIDGET(view));

  g_signal_connect(entry_.get(), "search-changed", G_CALLBACK(onTextChanged), this);
  g_signal_connect(bar_.get(), "notify::search-mode-enabled", G_CALLBACK(onClosedOrOpened), this);
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(onEntryKey), this);
  gtk_widget_add_controller(entry_.get(), keys);
  g_signal_connect(finder_, "found-text", G_CALLBACK(onFound), this);
  g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(onNotFound), this);
  g_signal_connect(finder_, "counted-matches", G_CALLBACK(onCounted), this);
}

FindBar::~FindBar() {
  g_signal_handlers_disconnect_by_data(finder_, this);
  g_signal_handlers_disconnect_by_data(entry_.get(), this);
  g_signal_handlers_disconnect_by_data(bar_.get(), this);
  *self_ = nullptr;
}

void FindBar::open() {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_.get()), TRUE);
  gtk_widget_grab_focus(entry_.get());
}

bool FindBar::isOpen() const {
  return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_.get())) != FALSE;
}

void FindBar::next() {
  if (step_ != Step::Idle || count_ == 0) return;
  index_ = index_ % count_ + 1;
  webkit_find_controller_search_next(finder_);
  showStatus();
}

void FindBar::previous() {
  if (step_ != Step::Idle || count_ == 0) return;
  index_ = index_ <= 1 ? count_ : index_ - 1;
  webkit_find_controller_search_previous(finder_);
  showStatus();
}

void FindBar::close() {
  webkit_find_controller_search_finish(finder_);
  wanted_.clear();
  gtk_editable_set_text(GTK_EDITABLE(entry_.get()), "");
  gtk_label_set_text(GTK_LABEL(status_.get()), "");
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::onClosedOrOpened(GObject* /*bar*/, GParamSpec* /*property*/, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  if (!bar->isOpen()) bar->close();
}

void FindBar::onTextChanged(GtkSearchEntry* entry, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  // GTK entries hold UTF-8 without NUL; nothing else can reach the engine.
  bar->wanted_ = gtk_editable_get_text(GTK_EDITABLE(entry));
  bar->searchWhenIdle();
}

gboolean FindBar::onEntryKey(GtkEventControllerKey* /*controller*/, guint keyval, guint /*keycode*/,
                             GdkModifierType state, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter) return FALSE;
  if ((state & GDK_SHIFT_MASK) != 0) {
    bar->previous();
  } else {
    bar->next();
  }
  return TRUE;
}

// One search in flight: a text typed meanwhile waits for it and then
// replaces it, so a burst of keys on a long conversation costs one search
// more, not one per key (the entry already waits for a pause in typing).
void FindBar::searchWhenIdle() {
  if (step_ == Step::Idle) searchNow();
}

void FindBar::searchNow() {
  searched_ = wanted_;
  index_ = 0;
  count_ = 0;
  if (searched_.empty()) {
    webkit_find_controller_search_finish(finder_);
    showStatus();
    return;
  }
  // On a long conversation the search and the count take a while; the bar
  // says so rather than keep the last search's answer.
  gtk_label_set_text(GTK_LABEL(status_.get()), "正在查找…");
  step_ = Step::FillingPage;
  auto* alive = new std::weak_ptr<FindBar*>(self_);
  webkit_web_view_evaluate_javascript(
      view_, kPrepareScript, -1, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<FindBar*>> owner(static_cast<std::weak_ptr<FindBar*>*>(data));
        auto value = GObjectPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
        // A page without the fill (nothing imported yet) is searched as it is.
        const std::shared_ptr<FindBar*> self = owner->lock();
        if (!self || *self == nullptr) return;
        FindBar* bar = *self;
        bar->step_ = Step::Searching;
        webkit_find_controller_search(bar->finder_, bar->searched_.c_str(), kFindOptions,
                                      kHighlightedMatches);
      },
      alive);
}

void FindBar::onFound(WebKitFindController* finder, guint /*count*/, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  if (bar->step_ != Step::Searching) return;  // a next or previous match
  bar->index_ = 1;
  bar->step_ = Step::Counting;
  webkit_find_controller_count_matches(finder, bar->searched_.c_str(), kFindOptions,
                                       kCountedMatches);
}

void FindBar::onNotFound(WebKitFindController* /*finder*/, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  if (bar->step_ != Step::Searching) return;
  bar->count_ = 0;
  bar->settle();
}

void FindBar::onCounted(WebKitFindController* /*finder*/, guint count, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  if (bar->step_ != Step::Counting) return;
  // The first match was found, so a count of none means the engine gave up
  // counting; the bar still steps through what it finds.
  bar->count_ = count == 0 ? 1 : count;
  bar->settle();
}

void FindBar::settle() {
  step_ = Step::Idle;
  if (wanted_ != searched_) {
    searchNow();
    return;
  }
  showStatus();
}

void FindBar::showStatus() {
  if (count_ == 0) {
    gtk_label_set_text(GTK_LABEL(status_.get()), "无匹配");
    return;
  }
  CharPtr text(g_strdup_printf("第 %u / %u 处", index_, count_));
  gtk_label_set_text(GTK_LABEL(status_.get()), text.get());
}

}  // namespace qm::gtk
