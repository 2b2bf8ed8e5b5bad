#pragma once

#include <functional>
#include <nlohmann/json.hpp>

#include "core/bridge.h"
#include "core/result.h"

namespace qm::gtk {

// Runs `work` on one of GLib's worker threads and settles `reply` with what
// it gives, back on the main loop: for page calls that read the disk (the
// library's index), so that a slow one never holds a frame. `work` must
// touch nothing that the main thread changes.
void runInBackground(std::function<Result<nlohmann::json>()> work, Reply reply);

}  // namespace qm::gtk
