#include "gtk/window/find_bar.h"

#include <memory>
#include <string>

#include "core/page_names.h"
#include "gtk/view/script_runner.h"

namespace qm::gtk {
namespace {

const std::string kPrepare = std::string(page::kPrepareConversationFind) + "()";
const std::string kFind = "return " + std::string(page::kFindInConversation) + "(text)";
const std::string kStep = "return " + std::string(page::kStepConversationMatch) + "(step)";
const std::string kEnd = std::string(page::kEndConversationFind) + "()";
// An empty text clears the last search's selection and marks.
const std::string kClear = std::string(page::kFindInConversation) + "('')";

// While the bar has the focus the page does not, and WebKit draws the
// current match (the selection) in its colour for an unfocused selection,
// which cannot be told from the dark page. A selection colour of the host's
// own is drawn the same with or without the focus: the page's accent. (The
// page marks the matches around it itself.)
const std::string kFindStyle = "::selection { background-color: var(" +
                               std::string(page::kAccentColor) + ", #3b82f6); color: #ffffff; }";

void installFindStyle(WebKitWebView* view) {
  UserStyleSheetPtr sheet(
      webkit_user_style_sheet_new(kFindStyle.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
  webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view),
                                              sheet.get());
}

// A search bar slides in, resizing the view on every frame of the slide; on a
// long conversation each resize lays the preview out again, and the first
// search waits behind them. The bar appears at once instead: a slide of no
// duration (without a slide, the hidden bar would keep its height). GtkSearchBar
// offers no call for this; its revealer is its child.
void appearWithoutSliding(GtkWidget* bar) {
  for (GtkWidget* child = gtk_widget_get_first_child(bar); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_REVEALER(child)) {
      gtk_revealer_set_transition_duration(GTK_REVEALER(child), 0);
    }
  }
}

GObjectPtr<GtkWidget> owned(GtkWidget* widget) {
  return GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(widget)));
}

}  // namespace

FindBar::FindBar(WebKitWebView* view)
    : view_(GObjectPtr<WebKitWebView>::ref(view)),
      bar_(owned(gtk_search_bar_new())),
      entry_(owned(gtk_search_entry_new())),
      status_(owned(gtk_label_new(""))),
      entryKeys_(entry_.get(), gtk_event_controller_key_new()) {
  installFindStyle(view);
  g_object_set(entry_.get(), "placeholder-text", "在对话中查找", nullptr);
  // A search costs tens of milliseconds once the rows' text is read, so the
  // entry waits for a shorter pause in typing than GTK's 150 ms.
  gtk_search_entry_set_search_delay(GTK_SEARCH_ENTRY(entry_.get()), 50);
  gtk_widget_set_size_request(entry_.get(), 320, -1);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_append(GTK_BOX(row), entry_.get());
  gtk_box_append(GTK_BOX(row), status_.get());
  gtk_search_bar_set_child(GTK_SEARCH_BAR(bar_.get()), row);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_.get()), GTK_EDITABLE(entry_.get()));
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_.get()), TRUE);
  appearWithoutSliding(bar_.get());

  g_signal_connect(entry_.get(), "search-changed", G_CALLBACK(onTextChanged), this);
  g_signal_connect(bar_.get(), "notify::search-mode-enabled", G_CALLBACK(onClosedOrOpened), this);
  gtk_event_controller_set_propagation_phase(entryKeys_.get(), GTK_PHASE_CAPTURE);
  entryKeys_.connect("key-pressed", G_CALLBACK(onEntryKey), this);
}

FindBar::~FindBar() {
  g_cancellable_cancel(scripts_.get());
  g_signal_handlers_disconnect_by_data(entry_.get(), this);
  g_signal_handlers_disconnect_by_data(bar_.get(), this);
}

// Without `done`, a page that lacks the function says so on the log, where
// a developer sees it.
void FindBar::runInPage(std::string_view body, nlohmann::json arguments, ScriptDone done) {
  runScript(view_.get(), {body, std::move(arguments)}, scripts_.get(), std::move(done));
}

void FindBar::open() {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_.get()), TRUE);
  gtk_widget_grab_focus(entry_.get());
  // The conversation's text read while the user types, so the first search
  // costs no more than the next. Scripts run in the order they are sent, so
  // a search started meanwhile comes after this.
  runInPage(kPrepare);
}

bool FindBar::isOpen() const {
  return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_.get())) != FALSE;
}

void FindBar::next() { step(1); }

void FindBar::previous() { step(-1); }

// The page steps round its matches and says which one it shows; a step sent
// before the text changed answers for the search it replaced, and is dropped.
void FindBar::step(int direction) {
  if (searching_ || searched_.empty()) return;
  runInPage(kStep, {{"step", direction}}, [this](const Result<nlohmann::json>& stepped) {
    if (!searching_ && !searched_.empty()) showAnswer(stepped);
  });
}

void FindBar::close() {
  runInPage(kEnd);
  wanted_.clear();
  searched_.clear();
  gtk_editable_set_text(GTK_EDITABLE(entry_.get()), "");
  gtk_label_set_text(GTK_LABEL(status_.get()), "");
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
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
// GTK also reports an unchanged text (the empty entry of a bar just
// opened), which would answer a question nobody asked.
void FindBar::searchWhenIdle() {
  if (!searching_ && wanted_ != searched_) searchNow();
}

void FindBar::searchNow() {
  searched_ = wanted_;
  if (searched_.empty()) {
    runInPage(kClear);
    showStatus(0, 0);
    return;
  }
  // On a long conversation the search takes a moment; the bar says so
  // rather than keep the last search's answer.
  gtk_label_set_text(GTK_LABEL(status_.get()), "正在查找…");
  searching_ = true;
  runInPage(kFind, {{"text", searched_}},
            [this](const Result<nlohmann::json>& found) { onFound(found); });
}

void FindBar::onFound(const Result<nlohmann::json>& found) {
  searching_ = false;
  if (wanted_ != searched_) {
    searchNow();
    return;
  }
  showAnswer(found);
}

// What the page answered, {count, index}: a failure is shown as no match,
// which is what the bar can say, and its cause goes to the log.
void FindBar::showAnswer(const Result<nlohmann::json>& answer) {
  if (const auto* error = std::get_if<Error>(&answer)) {
    g_warning("the find in the page failed: %s", error->message.c_str());
  }
  const auto* value = std::get_if<nlohmann::json>(&answer);
  const auto number = [&](const char* name) {
    return value != nullptr && value->is_object() &&
                   value->value(name, nlohmann::json()).is_number()
               ? static_cast<unsigned>(value->at(name).get<double>())
               : 0U;
  };
  showStatus(number("index"), number("count"));
}

// A match the page could not show counts as none.
void FindBar::showStatus(unsigned index, unsigned count) {
  if (index == 0) {
    gtk_label_set_text(GTK_LABEL(status_.get()), "无匹配");
    return;
  }
  CharPtr text(g_strdup_printf("第 %u / %u 处", index, count));
  gtk_label_set_text(GTK_LABEL(status_.get()), text.get());
}

}  // namespace qm::gtk
