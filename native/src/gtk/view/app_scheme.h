#pragma once

#include <webkit/webkit.h>

#include "core/origin_policy.h"

namespace qm::gtk {

// Registers the scheme on the context as secure and CORS-enabled and serves
// the packaged assets from memory. Every request is finished: found assets
// with their MIME type, everything else with a 404.
void registerAppScheme(WebKitWebContext* context);

}  // namespace qm::gtk
