#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"

namespace qm::gtk {

// Replaces (or creates) the file at path with exactly these bytes, no BOM
// added. The new content is written beside it and renamed over it, so a
// reader sees the old file or the new one, never a half-written one. The
// error text names the path and the cause. Blocking: call it off the UI
// thread for large texts.
Result<std::monostate> writeTextFileAtomically(const std::string& path, std::string_view utf8Text);

}  // namespace qm::gtk
