#pragma once

// `quillmark-reader --to FORMAT [-o DIR] [--force] [--typeset] [--no-thinking]
// FILE...`: each archive converted by the page's own code into the document
// the window's export would save for it, written beside it or into DIR.

#include <cstdio>

#include "core/command_line.h"
#include "core/settings.h"

namespace qm::convert {

// Converts every file, reporting one line for each on `out` (converted) or
// `err` (failed, with the reason) and a count at the end; with `err` on a
// terminal and more than one file, a progress bar there too. Returns the
// exit status: 0 when all converted, 1 when any failed.
int convertFiles(const AppSettings& settings, const ConvertFiles& request, std::FILE* out,
                 std::FILE* err);

}  // namespace qm::convert
