#pragma once

// The platform backend's entry point, included by main.cpp under this name:
// another backend offers its own host.h with the same declaration.

#include <span>
#include <string>

#include "core/commands.h"
#include "core/settings.h"

namespace qm {

// Opens the application's window on the packaged page and runs until the
// last window is closed; returns the exit status. Each of `archives` (paths,
// relative to the working folder or absolute) opens in a window of its own,
// imported as if chosen in its window's archive chooser; with none, one
// window opens empty. Throws std::runtime_error, with the cause, when the
// application cannot start or keep running (no display, a web view's
// process failed); no window is left open then.
int runHost(const AppSettings& settings, const CommandTable& commands,
            std::span<const std::string> archives = {});

}  // namespace qm
