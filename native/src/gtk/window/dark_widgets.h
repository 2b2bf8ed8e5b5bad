#pragma once

namespace qm::gtk {

// Asks GTK for the dark variant of its theme, so that the window's own
// widgets (the find bar, the context menu, the dialogs) read as one
// application with the dark page rather than light strips and pop-ups over
// it; and keeps asking as the desktop's theme changes, within the rule of
// core/widget_theme (high contrast stays). Call once, after GTK is
// initialised.
void useDarkWidgets();

}  // namespace qm::gtk
