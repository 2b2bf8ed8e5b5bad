/*
 * Replaces the engine's context menu with the reader's own entries. For each request onContextMenu
 * empties the menu, asks menuEntries what suits the selection and link that were hit, and appends
 * the items in that order. Copying and selecting use WebKit's stock actions, while opening a link
 * and switching the reading mode go through actions handled here. Those handlers point at the
 * services and the ReadingMode without owning them, so both must outlive the menu items as well as
 * this object.
 */
#include "gtk/window/context_menu.h"

#include <string>

#include "core/context_menu.h"
#include "core/link_policy.h"
#include "gtk/gobject_ptr.h"

namespace qm::gtk {
namespace {

// The data of one "open link" item. The address is copied because the hit test result it comes
// from need not live until the item is chosen.
struct LinkToOpen {
  PlatformServices* services;
  std::string address;
};

void openLink(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
  const auto* link = static_cast<LinkToOpen*>(data);
  // As a refused click does, a refused address is dropped without a word.
  if (!mayOpenLink(link->address)) return;
  link->services->openLink(link->address, [](const Result<nlohmann::json>&) {});
}

WebKitContextMenuItem* openLinkItem(PlatformServices& services, const char* address,
                                    std::string_view label) {
  // The engine's own "open link" navigates the view, which the navigation
  // policy refuses, so nothing would open.
  auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("open-link", nullptr));
  // The closure owns the LinkToOpen and deletes it when the handler goes with its action, so it is
  // freed whether or not the item was ever chosen.
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(openLink), new LinkToOpen{&services, address},
      +[](gpointer data, GClosure*) { delete static_cast<LinkToOpen*>(data); }, GConnectFlags(0));
  // The item holds its own reference to the action, so the local one can be dropped on return. The
  // item itself is returned floating, and the menu takes it over when it is appended.
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()),
                                                   std::string(label).c_str(), nullptr);
}

void toggleReadingMode(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer mode) {
  static_cast<ReadingMode*>(mode)->toggle();
}

WebKitContextMenuItem* readingModeItem(ReadingMode& mode, std::string_view label) {
  auto action =
      GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("toggle-reading-mode", nullptr));
  // No destroy notify here, unlike for a link: the mode is borrowed, not made for this item.
  g_signal_connect(action.get(), "activate", G_CALLBACK(toggleReadingMode), &mode);
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()),
                                                   std::string(label).c_str(), nullptr);
}

// WebKit carries out a stock action itself on what was hit, so these items need no handler; only
// the label is replaced.
WebKitContextMenuItem* stockItem(WebKitContextMenuAction action, std::string_view label) {
  return webkit_context_menu_item_new_from_stock_action_with_label(action,
                                                                   std::string(label).c_str());
}

}  // namespace

gboolean ReaderContextMenu::onContextMenu(WebKitWebView* /*view*/, WebKitContextMenu* menu,
                                          WebKitHitTestResult* hit, gpointer self) {
  auto* contextMenu = static_cast<ReaderContextMenu*>(self);
  PlatformServices& services = contextMenu->services_;
  // A gboolean is an int, which braces refuse to narrow to bool; the comparison with FALSE makes
  // the conversion explicit.
  const MenuTarget target{
      .selection = webkit_hit_test_result_context_is_selection(hit) != FALSE,
      .link = webkit_hit_test_result_context_is_link(hit) != FALSE,
  };
  webkit_context_menu_remove_all(menu);
  for (MenuEntry entry : menuEntries(target)) {
    const std::string_view label = menuLabel(entry);
    switch (entry) {
      case MenuEntry::Copy:
        webkit_context_menu_append(menu, stockItem(WEBKIT_CONTEXT_MENU_ACTION_COPY, label));
        break;
      case MenuEntry::SelectAll:
        webkit_context_menu_append(menu, stockItem(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, label));
        break;
      case MenuEntry::OpenLink:
        // WebKit has a link address only when a link was hit, and a std::string cannot be built
        // from null. This entry therefore relies on menuEntries listing it only when `target.link`
        // is set.
        webkit_context_menu_append(
            menu, openLinkItem(services, webkit_hit_test_result_get_link_uri(hit), label));
        break;
      case MenuEntry::CopyLinkAddress:
        webkit_context_menu_append(
            menu, stockItem(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, label));
        break;
      case MenuEntry::ToggleReadingMode:
        // The separator is added along with its entry, so a menu without the entry gets no stray
        // line.
        webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        webkit_context_menu_append(menu, readingModeItem(contextMenu->readingMode_, label));
        break;
    }
  }
  return FALSE;  // the engine shows what is left
}

ReaderContextMenu::ReaderContextMenu(WebKitWebView* view, PlatformServices& services,
                                     ReadingMode& readingMode)
    : view_(GObjectPtr<WebKitWebView>::ref(view)), services_(services), readingMode_(readingMode) {
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), this);
}

// This ends only the view's signal. The actions of a menu already built do not point at this
// object, so they are not affected.
ReaderContextMenu::~ReaderContextMenu() { g_signal_handlers_disconnect_by_data(view_.get(), this); }

}  // namespace qm::gtk
