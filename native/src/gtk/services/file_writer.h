#pragma once

#include <string>

#include "core/bridge.h"

namespace qm::gtk {

// Writes the text with the atomic replacement of gtk/text_file.h on a worker thread, so
// the window keeps drawing during a large write, and settles on the thread
// whose main context was current when it was called.
void writeTextFileInBackground(std::string path, std::string text, Reply reply);

}  // namespace qm::gtk
