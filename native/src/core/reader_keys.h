#pragma once

#include <string_view>

namespace qm {

// What a key press in the window does, before the page sees it.
enum class KeyAction {
  PassOn,       // the page (or the focused bar) handles it as usual
  Ignore,       // swallowed: browser keys that would throw the conversation away
  OpenArchive,  // the archive chooser, as a click on the drop zone
  CloseWindow,
  ZoomIn,
  ZoomOut,
  ZoomReset,
  Find,          // opens the find bar
  FindNext,      // only while the find bar is open
  FindPrevious,  // only while the find bar is open
  Print,         // the print dialog for the conversation
  ToggleReadingMode,  // typeset reading or as written
};

struct KeyPress {
  std::string_view key;  // the key's lower-case name as GDK spells it: "o", "F5", "Left", "plus"
  bool control = false;
  bool shift = false;
  bool alt = false;
};

KeyAction keyAction(const KeyPress& press);

}  // namespace qm
