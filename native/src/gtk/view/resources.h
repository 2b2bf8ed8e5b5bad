#pragma once

#include <string>
#include <string_view>

namespace qm::gtk {

// Where the embedded resources live; the icon folder under it is laid out as
// an icon theme.
inline constexpr std::string_view kResourcePrefix = "/com/veskar/app";

// Makes the embedded resources reachable. Safe to call more than once.
void registerResources();

// The text of an embedded resource, e.g. "page_script.js". A missing one is a
// build fault and throws.
std::string resourceText(std::string_view name);

}  // namespace qm::gtk
