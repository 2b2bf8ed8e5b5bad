#pragma once

#include <string>

namespace qm::test {

// Runs the tests of a program that needs a display (under xvfb-run) in a
// temporary home folder that is removed afterwards. `prepareHome` gets the
// folder before GTK starts, to point the user folders into it: GLib reads
// them once per process.
int runDisplayTests(int argc, char** argv, void (*prepareHome)(const std::string& home));

}  // namespace qm::test
