/*
 * Chooses the context menu's entries from what the pointer and selection offer, and gives each
 * entry its label. Over a link with nothing selected the list is OpenLink, CopyLinkAddress,
 * SelectAll, ToggleReadingMode.
 */
#include "core/context_menu.h"

namespace qm {

std::vector<MenuEntry> menuEntries(const MenuTarget& target) {
  std::vector<MenuEntry> entries;
  if (target.link) {
    entries.push_back(MenuEntry::OpenLink);
    entries.push_back(MenuEntry::CopyLinkAddress);
  }
  if (target.selection) entries.push_back(MenuEntry::Copy);
  entries.push_back(MenuEntry::SelectAll);
  entries.push_back(MenuEntry::ToggleReadingMode);
  return entries;
}

std::string_view menuLabel(MenuEntry entry) {
  switch (entry) {
    case MenuEntry::Copy:
      return "复制";
    case MenuEntry::SelectAll:
      return "全选";
    case MenuEntry::OpenLink:
      return "打开链接";
    case MenuEntry::CopyLinkAddress:
      return "复制链接地址";
    case MenuEntry::ToggleReadingMode:
      return "切换排版阅读 / 原文";
  }
  // Reached only by a value outside the enum. Without a default case, compilers can warn about an
  // entry that has no label.
  return {};
}

}  // namespace qm
