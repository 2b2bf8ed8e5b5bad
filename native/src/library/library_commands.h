#pragma once

// `quillmark-reader --index DIR...` and `--search WORDS [DIR...]`: the
// library's index from the command line, with no window and no display.

#include <cstdio>

#include "core/command_line.h"
#include "core/settings.h"

namespace qm::library {

// Indexes the folders, with a progress bar on `err` when it is a terminal,
// then one line of counts on `out`; each file or folder that could not be
// read is a line on `err`. Returns the exit status: 0 done, 1 when something
// could not be read or another instance is indexing, 2 on an error.
int indexFolders(const AppSettings& settings, const IndexFolders& request, std::FILE* out,
                 std::FILE* err);

// Indexes the folders given, then prints one line per hit on `out`: the
// file, the message's number and the snippet, the match marked (in colour
// when `out` is a terminal, else between « and »), control characters
// escaped. Returns 0 when something is found, 1 when nothing is, 2 on an
// error.
int searchLibrary(const AppSettings& settings, const SearchLibrary& request, std::FILE* out,
                  std::FILE* err);

}  // namespace qm::library
