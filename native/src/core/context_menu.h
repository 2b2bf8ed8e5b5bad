#pragma once

#include <string_view>
#include <vector>

namespace qm {

// The window's own context menu: the reader's few actions, never a
// browser's (Back, Forward, Reload, Open in New Window, Download, Save Image,
// Inspect).
enum class MenuEntry { Copy, SelectAll, OpenLink, CopyLinkAddress, ToggleReadingMode };

struct MenuTarget {
  bool selection = false;  // some page text is selected
  bool link = false;       // the pointer is on a link
};

std::vector<MenuEntry> menuEntries(const MenuTarget& target);
std::string_view menuLabel(MenuEntry entry);

}  // namespace qm
