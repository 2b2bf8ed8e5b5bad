// GoogleTest main for tests that need a display (run under xvfb-run): the
// web profile goes to a temporary home so tests leave the user's alone.

#include <glib.h>

#include <cstdlib>
#include <string>

#include "display_tests.h"

int main(int argc, char** argv) {
  return qm::test::runDisplayTests(argc, argv, [](const std::string& home) {
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    // The browser-download fallback saves into the user's download folder,
    // which does not exist yet: the host makes it. "Print to File" offers
    // the documents folder.
    g_mkdir_with_parents((home + "/config").c_str(), 0700);
    g_mkdir_with_parents((home + "/documents").c_str(), 0700);
    const std::string userDirs = "XDG_DOWNLOAD_DIR=\"" + home + "/downloads\"\n" +
                                 "XDG_DOCUMENTS_DIR=\"" + home + "/documents\"\n";
    g_file_set_contents((home + "/config/user-dirs.dirs").c_str(), userDirs.c_str(), -1, nullptr);
  });
}
