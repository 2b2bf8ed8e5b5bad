#pragma once

// The platform backend's entry point, included by main.cpp under this name:
// another backend offers its own host.h with the same declaration.

#include "core/commands.h"
#include "core/settings.h"

namespace qm {

// Opens the application's window on the packaged page and runs until the
// window is closed; returns the exit status. Throws std::runtime_error,
// with the cause, when the application cannot start or keep running (no
// display, the web view's process failed); no window is left open then.
int runHost(const AppSettings& settings, const CommandTable& commands);

}  // namespace qm
