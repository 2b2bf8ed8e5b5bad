#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/bridge.h"

namespace qm::gtk {

// Hands an address to the system's default handler for its scheme. Settles
// with null once launched, or with an error naming the address and cause.
void openWithDefaultHandler(GtkWindow* parent, const std::string& address, Reply reply);

}  // namespace qm::gtk
