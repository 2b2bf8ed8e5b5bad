#pragma once

#include <string_view>

namespace qm {

// Whether the host asks GTK for the dark variant of the desktop's theme
// `themeName`, so that its widgets match the dark page. Yes, except for a
// theme that already names its high-contrast variant ("Default-hc",
// "Default-hc-dark"): GTK 4 swaps one asked for in dark for its plain dark
// theme, and high contrast matters more than the match. "HighContrast", the
// name desktops set for high contrast, comes in dark as GTK's dark
// high-contrast theme.
bool prefersDarkVariant(std::string_view themeName);

}  // namespace qm
