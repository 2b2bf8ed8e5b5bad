#include "display_tests.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "temp_folder.h"

namespace qm::test {

int runDisplayTests(int argc, char** argv, void (*prepareHome)(const std::string& home)) {
  testing::InitGoogleTest(&argc, argv);
  const TempFolder home("quillmark-gtk-test");
  prepareHome(home.path().string());
  // GTK's file chooser keeps its settings through dconf, which needs a D-Bus
  // session the test display does not have.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  g_set_prgname("quillmark-reader");
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display: run these tests under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}

}  // namespace qm::test
