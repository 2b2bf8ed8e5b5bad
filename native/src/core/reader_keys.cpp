/*
 * Decides what a key press does before the page gets it. keyAction tries the zoom keys first, then
 * the table of exact bindings, and leaves any other press to the page. Both tables are constants
 * and no state is kept, so the same press gives the same action; conditions such as an open find
 * bar are left to the caller.
 */
#include "core/reader_keys.h"

#include <array>

namespace qm {
namespace {

// One key with the exact state of its three modifiers. A modifier set to false must be up, so a
// key that acts the same with and without Shift needs a row for each.
struct Binding {
  std::string_view key;
  bool control;
  bool shift;
  bool alt;
  KeyAction action;
};

// Shift is part of every binding, except for the zoom keys: "+" needs Shift
// on most layouts and "=" on the same key does not.
constexpr std::array kBindings{
    Binding{"o", true, false, false, KeyAction::OpenArchive},
    Binding{"w", true, false, false, KeyAction::CloseWindow},
    Binding{"q", true, false, false, KeyAction::CloseWindow},
    Binding{"f", true, false, false, KeyAction::Find},
    Binding{"p", true, false, false, KeyAction::Print},
    Binding{"m", true, true, false, KeyAction::ToggleReadingMode},
    Binding{"F3", false, false, false, KeyAction::FindNext},
    Binding{"F3", false, true, false, KeyAction::FindPrevious},
    Binding{"F5", false, false, false, KeyAction::Ignore},
    Binding{"F5", true, false, false, KeyAction::Ignore},
    Binding{"F5", false, true, false, KeyAction::Ignore},
    Binding{"r", true, false, false, KeyAction::Ignore},
    Binding{"r", true, true, false, KeyAction::Ignore},
    Binding{"Left", false, false, true, KeyAction::Ignore},
    Binding{"Right", false, false, true, KeyAction::Ignore},
    Binding{"KP_Left", false, false, true, KeyAction::Ignore},
    Binding{"KP_Right", false, false, true, KeyAction::Ignore},
    Binding{"BackSpace", false, false, true, KeyAction::Ignore},
    Binding{"Back", false, false, false, KeyAction::Ignore},
    Binding{"Forward", false, false, false, KeyAction::Ignore},
    Binding{"Reload", false, false, false, KeyAction::Ignore},
};

// A zoom key holds no modifiers, because keyAction checks Control and Alt once for the whole
// table.
struct ZoomKey {
  std::string_view key;
  KeyAction action;
};

// Several names lead to one action because the name depends on layout and modifiers: "underscore"
// is often Shift with minus, and the keypad's 0 reports KP_Insert when Num Lock is off.
constexpr std::array kZoomKeys{
    ZoomKey{"plus", KeyAction::ZoomIn},         ZoomKey{"equal", KeyAction::ZoomIn},
    ZoomKey{"KP_Add", KeyAction::ZoomIn},       ZoomKey{"minus", KeyAction::ZoomOut},
    ZoomKey{"underscore", KeyAction::ZoomOut},  ZoomKey{"KP_Subtract", KeyAction::ZoomOut},
    ZoomKey{"0", KeyAction::ZoomReset},         ZoomKey{"KP_0", KeyAction::ZoomReset},
    ZoomKey{"KP_Insert", KeyAction::ZoomReset},
};

}  // namespace

KeyAction keyAction(const KeyPress& press) {
  // Shift is left out of this test on purpose: Control with "plus" zooms in whether or not Shift
  // is held. With Alt also down the zoom table is skipped.
  if (press.control && !press.alt) {
    for (const ZoomKey& zoom : kZoomKeys) {
      if (zoom.key == press.key) return zoom.action;
    }
  }
  for (const Binding& binding : kBindings) {
    // All four fields must agree: Control+O opens an archive, while Control+Shift+O matches no row
    // and is passed on.
    if (binding.key == press.key && binding.control == press.control &&
        binding.shift == press.shift && binding.alt == press.alt)
      return binding.action;
  }
  return KeyAction::PassOn;
}

}  // namespace qm
